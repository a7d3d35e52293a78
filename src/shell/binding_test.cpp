#include "shell/binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace zv::shell {
namespace {

using nlohmann::json;

struct Backend {
  Result<> Nothing() {
    ++nothingRuns;
    return {};
  }
  Result<std::string> Text() const { return std::string("Zentivarollo.app"); }
  Result<int> Add(int a, int b) { return a + b; }
  Result<double> Numbers(std::uint64_t u, float f, std::vector<int> list,
                         std::map<std::string, std::int8_t> map) {
    return static_cast<double>(u) + f + static_cast<double>(list.size() + map.size());
  }
  Result<std::string> Fails() { return fail("open /x: Permission denied"); }
  void Record(std::string text) { recorded = std::move(text); }
  Result<> InitRuntime(Runtime runtime) {
    received = runtime;
    return {};
  }

  int nothingRuns = 0;
  std::string recorded;
  Runtime received;
};

Result<Binding> bindBackend(Backend& b) {
  return bindObject("App", b, method("Nothing", &Backend::Nothing), method("Text", &Backend::Text),
                    method("InitRuntime", &Backend::InitRuntime), method("Add", &Backend::Add),
                    method("Fails", &Backend::Fails), method("Record", &Backend::Record),
                    method("Numbers", &Backend::Numbers));
}

TEST(Binding, StartHookIsKeptApartAndTheOtherMethodsExposedInOrder) {
  Backend backend;
  auto binding = bindBackend(backend);
  ASSERT_TRUE(binding) << binding.error().message;
  EXPECT_EQ(binding->objectName, "App");
  std::vector<std::pair<std::string, std::size_t>> exposed;
  for (const auto& m : binding->methods) exposed.emplace_back(m.name, m.parameterCount);
  EXPECT_EQ(
      exposed,
      (std::vector<std::pair<std::string, std::size_t>>{
          {"Nothing", 0}, {"Text", 0}, {"Add", 2}, {"Fails", 0}, {"Record", 1}, {"Numbers", 4}}));
  EXPECT_EQ(binding->find("InitRuntime"), nullptr);

  ASSERT_TRUE(binding->startHook);
  struct : EventEmitter {
    void emit(const std::string&, json) override {}
  } emitter;
  EXPECT_TRUE(binding->startHook(Runtime{&emitter}));
  EXPECT_EQ(backend.received.events, &emitter);
}

TEST(Binding, CallsGiveTheFirstResultNothingOrTheErrorUnchanged) {
  Backend backend;
  auto binding = bindBackend(backend);
  ASSERT_TRUE(binding);

  auto nothing = binding->find("Nothing")->invoke(json::array());
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(nothing->has_value());
  EXPECT_EQ(backend.nothingRuns, 1);

  auto text = binding->find("Text")->invoke(json::array());
  ASSERT_TRUE(text && text->has_value());
  EXPECT_EQ(**text, "Zentivarollo.app");

  auto sum = binding->find("Add")->invoke(json::array({2, 40}));
  ASSERT_TRUE(sum && sum->has_value());
  EXPECT_EQ(**sum, 42);

  auto failed = binding->find("Fails")->invoke(json::array());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "open /x: Permission denied");

  auto recorded = binding->find("Record")->invoke(json::array({"hello"}));
  ASSERT_TRUE(recorded);
  EXPECT_FALSE(recorded->has_value());
  EXPECT_EQ(backend.recorded, "hello");
}

TEST(Binding, ArgumentsOfTheWrongTypeFailWithoutRunning) {
  Backend backend;
  auto binding = bindBackend(backend);
  ASSERT_TRUE(binding);
  auto r = binding->find("Record")->invoke(json::array({17}));
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
  EXPECT_EQ(backend.recorded, "");
}

// A number that its parameter cannot hold is refused before any conversion:
// from floating point such a conversion is undefined, from an integer it wraps.
TEST(Binding, NumbersThatDoNotFitTheirParameterFailWithoutRunning) {
  Backend backend;
  auto binding = bindBackend(backend);
  ASSERT_TRUE(binding);
  const BoundMethod* add = binding->find("Add");
  const BoundMethod* numbers = binding->find("Numbers");
  struct Case {
    const char* name;
    const BoundMethod* method;
    json args;
    bool fits;
  } cases[] = {
      {"int range", add, json::array({2147483647, -2147483648LL}), true},
      {"integral float", add, json::array({3.0, -4.0}), true},
      {"int above range", add, json::array({2147483648LL, 1}), false},
      {"int below range", add, json::array({1, -2147483649LL}), false},
      {"float far above int", add, json::array({1e300, 1}), false},
      {"float just above int", add, json::array({2147483648.0, 1}), false},
      {"fraction", add, json::array({1.5, 1}), false},
      {"infinity", add, json::array({std::numeric_limits<double>::infinity(), 1}), false},
      {"largest unsigned", numbers,
       json::array({18446744073709551615ULL, 1.5, json::array({1}), json::object({{"a", 127}})}),
       true},
      {"negative for unsigned", numbers, json::array({-1, 1.5, json::array(), json::object()}),
       false},
      {"2^64 for unsigned", numbers,
       json::array({18446744073709551616.0, 1.5, json::array(), json::object()}), false},
      {"beyond float", numbers, json::array({1, 1e39, json::array(), json::object()}), false},
      {"in a list", numbers, json::array({1, 1.5, json::array({1, 1e300}), json::object()}), false},
      {"in a map", numbers, json::array({1, 1.5, json::array(), json::object({{"a", 128}})}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.method->invoke(c.args);
    EXPECT_EQ(r.has_value(), c.fits) << (r ? "" : r.error().message);
  }
}

// Objects whose InitRuntime has another shape than (Runtime) -> Result<>.
struct NoParameter {
  Result<> InitRuntime() { return {}; }
};
struct TwoParameters {
  Result<> InitRuntime(Runtime, int) { return {}; }
};
struct OtherParameter {
  Result<> InitRuntime(int) { return {}; }
};
struct NoErrorResult {
  void InitRuntime(Runtime) {}
};
struct ValueResult {
  Result<int> InitRuntime(Runtime) { return 1; }
};

template <class T>
Result<Binding> bindHookOf() {
  static T object;
  return bindObject("App", object, method("InitRuntime", &T::InitRuntime));
}

TEST(Binding, StartHookOfAnotherShapeIsABindingError) {
  struct Case {
    const char* shape;
    Result<Binding> (*bindIt)();
  };
  const Case cases[] = {
      {"no parameter", bindHookOf<NoParameter>},
      {"two parameters", bindHookOf<TwoParameters>},
      {"parameter not the runtime handle", bindHookOf<OtherParameter>},
      {"no error result", bindHookOf<NoErrorResult>},
      {"a value besides the error", bindHookOf<ValueResult>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    auto binding = c.bindIt();
    ASSERT_FALSE(binding);
    EXPECT_NE(binding.error().message.find("InitRuntime"), std::string::npos);
  }
}

TEST(Binding, ConstRuntimeReferenceIsTheStartHookShapeToo) {
  struct ByReference {
    Result<> InitRuntime(const Runtime&) { return {}; }
  } object;
  auto binding = bindObject("App", object, method("InitRuntime", &ByReference::InitRuntime));
  ASSERT_TRUE(binding);
  EXPECT_TRUE(binding->startHook);
  EXPECT_TRUE(binding->methods.empty());
}

TEST(Binding, NameListedTwiceIsAnError) {
  Backend backend;
  auto binding =
      bindObject("App", backend, method("Text", &Backend::Text), method("Text", &Backend::Fails));
  ASSERT_FALSE(binding);
  EXPECT_NE(binding.error().message.find("Text"), std::string::npos);
}

}  // namespace
}  // namespace zv::shell
