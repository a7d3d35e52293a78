// Binding of a back-end object to the page. C++ has no reflection, so the
// caller lists the public methods with their names, `method<"Name">(&T::Name)`,
// and the templates below read each method's shape from its type. The start
// hook is recognised by name and kept apart; every other method becomes a page
// function that takes and gives JSON. A shape the shell cannot serve (a start
// hook of the wrong shape, a name listed twice, a parameter type the page
// cannot send) is a compile error, so a built binding always stands.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "shell/runtime.h"

namespace zv::shell {

// How a page call ends: the value its promise resolves with (none for a
// method whose only result is its error), or the error whose text rejects it.
using CallResult = Result<std::optional<nlohmann::json>>;

inline constexpr std::string_view kStartHookName = "InitRuntime";

struct BoundMethod {
  std::string name;
  std::size_t parameterCount = 0;
  // Runs the method with `args`, a JSON array, when their number and types
  // fit its parameters; otherwise fails without running it.
  std::function<CallResult(const nlohmann::json& args)> invoke;
};

struct Binding {
  std::string objectName;
  std::vector<BoundMethod> methods;            // in the order listed
  std::function<Result<>(Runtime)> startHook;  // empty when the object has none

  const BoundMethod* find(std::string_view name) const;
};

// A method's name as a template argument, so that the binding knows it while
// compiling.
template <std::size_t N>
struct MethodName {
  char text[N];
  consteval MethodName(const char (&name)[N]) { std::copy_n(name, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <MethodName Name, class T, class F>
struct MethodRef {
  F T::*pointer;
};

template <MethodName Name, class T, class F>
constexpr MethodRef<Name, T, F> method(F T::*pointer) {
  return {pointer};
}

namespace detail {

template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R(A...)> {
  using Return = R;
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t kArity = sizeof...(A);
};
template <class R, class... A>
struct Signature<R(A...) const> : Signature<R(A...)> {};
template <class R, class... A>
struct Signature<R(A...) noexcept> : Signature<R(A...)> {};
template <class R, class... A>
struct Signature<R(A...) const noexcept> : Signature<R(A...)> {};

template <class R>
struct IsResult : std::false_type {};
template <class V>
struct IsResult<std::expected<V, Error>> : std::true_type {};

template <class F>
constexpr bool isStartHookShape() {
  using S = Signature<F>;
  if constexpr (S::kArity != 1) {
    return false;
  } else {
    return std::is_same_v<std::tuple_element_t<0, typename S::Args>, Runtime> &&
           std::is_same_v<typename S::Return, Result<>>;
  }
}

template <class F>
constexpr bool takesRuntime() {
  return []<class... A>(std::tuple<A...>*) {
    return (std::is_same_v<A, Runtime> || ...);
  }(static_cast<typename Signature<F>::Args*>(nullptr));
}

template <class T>
struct IsTextMap : std::false_type {};
template <class U, class C, class A>
struct IsTextMap<std::map<std::string, U, C, A>> : std::true_type {};

// The parameter types a page call can fill: JSON's own kinds.
template <class T>
struct Decodable : std::bool_constant<std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                      std::is_same_v<T, nlohmann::json>> {};
template <class U, class A>
struct Decodable<std::vector<U, A>> : Decodable<U> {};
template <class U, class C, class A>
struct Decodable<std::map<std::string, U, C, A>> : Decodable<U> {};

template <class F>
constexpr bool takesOnlyDecodable() {
  return []<class... A>(std::tuple<A...>*) {
    return (Decodable<A>::value && ...);
  }(static_cast<typename Signature<F>::Args*>(nullptr));
}

template <MethodName... Names>
consteval bool distinct() {
  const std::string_view names[] = {Names.view()..., ""};
  for (std::size_t i = 0; i < sizeof...(Names); ++i) {
    for (std::size_t j = i + 1; j < sizeof...(Names); ++j) {
      if (names[i] == names[j]) return false;
    }
  }
  return true;
}

template <class R>
CallResult toCallResult(R&& result) {
  using V = std::decay_t<R>;
  if constexpr (IsResult<V>::value) {
    if (!result) return std::unexpected(result.error());
    if constexpr (std::is_void_v<typename V::value_type>) {
      return std::optional<nlohmann::json>();
    } else {
      return std::optional<nlohmann::json>(nlohmann::json(*result));
    }
  } else {
    return std::optional<nlohmann::json>(nlohmann::json(std::forward<R>(result)));
  }
}

// The messages of a rejected argument, each as "<where>: <what is wrong>".
std::unexpected<Error> wrongKind(const std::string& where, std::string_view expected,
                                 const nlohmann::json& value);
std::unexpected<Error> notWhole(const std::string& where, const nlohmann::json& value);
std::unexpected<Error> outOfRange(const std::string& where, const nlohmann::json& value,
                                  const std::string& lowest, const std::string& highest);
std::unexpected<Error> tooLarge(const std::string& where, const nlohmann::json& value);
std::unexpected<Error> wrongArgumentCount(std::string_view object, std::string_view method,
                                          std::size_t expected, const nlohmann::json& args);
std::string argumentPlace(std::string_view object, std::string_view method, std::size_t index);
std::string memberPlace(const std::string& where, std::string_view key);

// A JSON number as the arithmetic type T, only when T holds it exactly:
// beyond T's range the conversion is undefined (from floating point) or
// wraps, and a fraction would be cut off. A floating-point T takes any
// number within its range, rounded to its precision.
template <class T>
Result<T> decodeNumber(const nlohmann::json& value, const std::string& where) {
  if constexpr (std::is_floating_point_v<T>) {
    double d = value.get<double>();
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      return tooLarge(where, value);
    }
    return static_cast<T>(d);
  } else {
    bool fits;
    if (value.is_number_unsigned()) {
      fits = std::in_range<T>(value.get<std::uint64_t>());
    } else if (value.is_number_integer()) {
      fits = std::in_range<T>(value.get<std::int64_t>());
    } else {
      double d = value.get<double>();
      if (!std::isfinite(d) || std::trunc(d) != d) return notWhole(where, value);
      const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
      fits = d >= (std::is_signed_v<T> ? -limit : 0.0) && d < limit;
    }
    if (!fits) {
      return outOfRange(where, value, std::to_string(+std::numeric_limits<T>::min()),
                        std::to_string(+std::numeric_limits<T>::max()));
    }
    return value.get<T>();
  }
}

// `value` as T, with no conversion between JSON's kinds: true is no number,
// 1 no boolean, "1" neither. `where` names the value in the error.
template <class T>
Result<T> decode(const nlohmann::json& value, const std::string& where) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return wrongKind(where, "true or false", value);
    return value.get<bool>();
  } else if constexpr (std::is_arithmetic_v<T>) {
    if (!value.is_number()) return wrongKind(where, "a number", value);
    return decodeNumber<T>(value, where);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return wrongKind(where, "a string", value);
    return value.get<std::string>();
  } else if constexpr (IsTextMap<T>::value) {
    if (!value.is_object()) return wrongKind(where, "an object", value);
    T decoded;
    for (const auto& [key, member] : value.items()) {
      auto item = decode<typename T::mapped_type>(member, memberPlace(where, key));
      if (!item) return std::unexpected(item.error());
      decoded.emplace(key, std::move(*item));
    }
    return decoded;
  } else {
    if (!value.is_array()) return wrongKind(where, "an array", value);
    T decoded;
    decoded.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto item = decode<typename T::value_type>(value[i], where + ", item " + std::to_string(i));
      if (!item) return std::unexpected(item.error());
      decoded.push_back(std::move(*item));
    }
    return decoded;
  }
}

template <class T, class C, class F>
CallResult invoke(T& object, F C::*pointer, std::string_view objectName, std::string_view name,
                  const nlohmann::json& args) {
  using S = Signature<F>;
  if (!args.is_array() || args.size() != S::kArity) {
    return wrongArgumentCount(objectName, name, S::kArity, args);
  }
  return [&]<std::size_t... I>(std::index_sequence<I...>)->CallResult {
    std::tuple<std::optional<std::tuple_element_t<I, typename S::Args>>...> decoded;
    Error error;
    // In order, stopping at the first argument that does not fit.
    bool fits = ([&] {
      auto r = decode<std::tuple_element_t<I, typename S::Args>>(
          args[I], argumentPlace(objectName, name, I));
      if (!r) {
        error = std::move(r.error());
        return false;
      }
      std::get<I>(decoded).emplace(std::move(*r));
      return true;
    }() && ...);
    if (!fits) return std::unexpected(std::move(error));
    if constexpr (std::is_void_v<typename S::Return>) {
      (object.*pointer)(std::move(*std::get<I>(decoded))...);
      return std::optional<nlohmann::json>();
    } else {
      return toCallResult((object.*pointer)(std::move(*std::get<I>(decoded))...));
    }
  }
  (std::make_index_sequence<S::kArity>{});
}

template <MethodName Name, class T, class C, class F>
void add(Binding& binding, T& object, MethodRef<Name, C, F> ref) {
  static_assert(std::is_base_of_v<C, T>, "a bound method must belong to the bound object's class");
  if constexpr (Name.view() == kStartHookName) {
    static_assert(isStartHookShape<F>(),
                  "InitRuntime must take exactly the runtime handle and return only an error "
                  "value: Result<> InitRuntime(Runtime)");
    binding.startHook = [&object, p = ref.pointer](Runtime runtime) {
      return (object.*p)(runtime);
    };
  } else {
    static_assert(!takesRuntime<F>(),
                  "only InitRuntime takes the runtime handle; the page cannot pass it to a method");
    static_assert(takesOnlyDecodable<F>(),
                  "a page-callable method takes only bool, numbers, std::string, std::vector, "
                  "std::map<std::string, ...> and nlohmann::json");
    binding.methods.push_back(
        {std::string(Name.view()), Signature<F>::kArity,
         [&object, p = ref.pointer, objectName = binding.objectName](const nlohmann::json& args) {
           return invoke(object, p, objectName, Name.view(), args);
         }});
  }
}

}  // namespace detail

// Binds `object` under `objectName`: `bindObject("App", app,
// method<"CheckUpdates">(&App::CheckUpdates), ...)`. The object must outlive
// every call made through the binding.
template <class T, MethodName... Names, class... C, class... F>
Binding bindObject(std::string objectName, T& object, MethodRef<Names, C, F>... methods) {
  static_assert(detail::distinct<Names...>(), "a method name is listed twice");
  Binding binding;
  binding.objectName = std::move(objectName);
  (detail::add(binding, object, methods), ...);
  return binding;
}

}  // namespace zv::shell
