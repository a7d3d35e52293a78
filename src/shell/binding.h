// Binding of a back-end object to the page. C++ has no reflection, so the
// caller lists the public methods as (name, member pointer) pairs and the
// templates below read each method's shape from its type: the start hook is
// recognised by name and shape and kept apart, every other method becomes a
// page function that takes and gives JSON.
#pragma once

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
  // Runs the method; the caller has checked the number of arguments.
  std::function<CallResult(const nlohmann::json& args)> invoke;
};

struct Binding {
  std::string objectName;
  std::vector<BoundMethod> methods;            // in the order listed
  std::function<Result<>(Runtime)> startHook;  // empty when the object has none

  const BoundMethod* find(std::string_view name) const;
};

template <class T, class F>
struct MethodRef {
  std::string_view name;
  F T::*pointer;
};

template <class T, class F>
MethodRef<T, F> method(std::string_view name, F T::*pointer) {
  return {name, pointer};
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

template <class T>
struct IsVector : std::false_type {};
template <class U, class A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class U, class C, class A>
struct IsTextMap<std::map<std::string, U, C, A>> : std::true_type {};

// Whether a JSON number converts to the arithmetic type T exactly: out of
// range, the conversion is undefined (from floating point) or wraps, and a
// fraction would be cut off.
template <class T>
bool numberFits(const nlohmann::json& value) {
  if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number_float()) return true;
    double d = value.get<double>();
    return !std::isfinite(d) || std::fabs(d) <= static_cast<double>(std::numeric_limits<T>::max());
  } else {
    if (value.is_number_unsigned()) return std::in_range<T>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return std::in_range<T>(value.get<std::int64_t>());
    if (!value.is_number_float()) return true;
    double d = value.get<double>();
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::is_signed_v<T> ? -limit : 0.0;
    return std::isfinite(d) && std::trunc(d) == d && d >= lowest && d < limit;
  }
}

// Whether every number in `value` fits where T puts it; other mismatches are
// left to the JSON library, which reports them as type errors.
template <class T>
bool fits(const nlohmann::json& value) {
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    return numberFits<T>(value);
  } else if constexpr (IsVector<T>::value) {
    if (!value.is_array()) return true;
    for (const auto& item : value) {
      if (!fits<typename T::value_type>(item)) return false;
    }
    return true;
  } else if constexpr (IsTextMap<T>::value) {
    if (!value.is_object()) return true;
    for (const auto& item : value) {
      if (!fits<typename T::mapped_type>(item)) return false;
    }
    return true;
  } else {
    return true;
  }
}

template <class T, class F>
CallResult invoke(T& object, F T::*pointer, const nlohmann::json& args) {
  using S = Signature<F>;
  return [&]<std::size_t... I>(std::index_sequence<I...>)->CallResult {
    typename S::Args decoded;
    try {
      if (!(fits<std::tuple_element_t<I, typename S::Args>>(args.at(I)) && ...)) {
        return fail("an argument does not fit the type of its parameter");
      }
      ((std::get<I>(decoded) =
            args.at(I).template get<std::tuple_element_t<I, typename S::Args>>()),
       ...);
    } catch (const nlohmann::json::exception& e) {
      return fail(e.what());
    }
    if constexpr (std::is_void_v<typename S::Return>) {
      (object.*pointer)(std::move(std::get<I>(decoded))...);
      return std::optional<nlohmann::json>();
    } else {
      return toCallResult((object.*pointer)(std::move(std::get<I>(decoded))...));
    }
  }
  (std::make_index_sequence<S::kArity>{});
}

Result<> checkNewName(const Binding& binding, std::string_view name);
std::unexpected<Error> wrongStartHookShape();
std::unexpected<Error> notCallableFromPage(std::string_view name);

template <class T, class F>
Result<> add(Binding& binding, T& object, MethodRef<T, F> ref) {
  if (auto r = checkNewName(binding, ref.name); !r) return r;
  if (ref.name == kStartHookName) {
    if constexpr (isStartHookShape<F>()) {
      binding.startHook = [&object, p = ref.pointer](Runtime runtime) {
        return (object.*p)(runtime);
      };
      return {};
    } else {
      return wrongStartHookShape();
    }
  }
  if constexpr (takesRuntime<F>()) {
    return notCallableFromPage(ref.name);
  } else {
    binding.methods.push_back({std::string(ref.name), Signature<F>::kArity,
                               [&object, p = ref.pointer](const nlohmann::json& args) {
                                 return invoke(object, p, args);
                               }});
    return {};
  }
}

}  // namespace detail

// Binds `object` under `objectName`. The object must outlive every call made
// through the binding. Fails on a start hook of the wrong shape or a name
// listed twice.
template <class T, class... F>
Result<Binding> bindObject(std::string objectName, T& object, MethodRef<T, F>... methods) {
  Binding binding;
  binding.objectName = std::move(objectName);
  Result<> status;
  ((status = status ? detail::add(binding, object, methods) : status), ...);
  if (!status) return std::unexpected(status.error());
  return binding;
}

}  // namespace zv::shell
