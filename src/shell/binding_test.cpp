/*
 * Exercises bindObject through a Backend whose methods cover each supported shape: an error-only
 * result, a const method, number and container parameters, a void method, a failing method and the
 * InitRuntime start hook. The tests check which methods are exposed and in what order, what each
 * call resolves with, that mismatched arguments are rejected with exact messages before the method
 * runs, and that accepted values arrive intact.
 */
#include "shell/binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/result_matchers.h"

namespace zv::shell {
namespace {

using nlohmann::json;
using testing::HasErrorMessage;

// The counters let tests see whether a call reached the method; every method that takes arguments
// bumps runs.
struct Backend {
  Result<> Nothing() {
    ++nothingRuns;
    return {};
  }
  // A const member function, so binding must accept const-qualified member pointers too.
  Result<std::string> Text() const { return std::string("Zentivarollo.app"); }
  Result<int> Add(int a, int b) {
    ++runs;
    return a + b;
  }
  // The result sums u, f and the two container sizes, so one number shows every argument arrived.
  Result<double> Numbers(std::uint64_t u, float f, std::vector<int> list,
                         std::map<std::string, std::int8_t> map) {
    ++runs;
    return static_cast<double>(u) + f + static_cast<double>(list.size() + map.size());
  }
  Result<unsigned> Count(unsigned n) {
    ++runs;
    return n;
  }
  Result<bool> Flag(bool on) {
    ++runs;
    return !on;
  }
  Result<nlohmann::json> Any(nlohmann::json value) {
    ++runs;
    return value;
  }
  // Its error text must reach the caller unchanged.
  Result<std::string> Fails() { return fail("open /x: Permission denied"); }
  // A plain void return, so the call resolves with no value.
  void Record(std::string text) {
    ++runs;
    recorded = std::move(text);
  }
  // Recognised by name as the start hook and kept out of the page-callable methods.
  Result<> InitRuntime(Runtime runtime) {
    received = runtime;
    return {};
  }

  int nothingRuns = 0;
  int runs = 0;
  std::string recorded;
  Runtime received;
};

// InitRuntime is listed third, yet it must not appear among the exposed methods.
Binding bindBackend(Backend& b) {
  return bindObject("App", b, method<"Nothing">(&Backend::Nothing), method<"Text">(&Backend::Text),
                    method<"InitRuntime">(&Backend::InitRuntime), method<"Add">(&Backend::Add),
                    method<"Fails">(&Backend::Fails), method<"Record">(&Backend::Record),
                    method<"Numbers">(&Backend::Numbers), method<"Count">(&Backend::Count),
                    method<"Flag">(&Backend::Flag), method<"Any">(&Backend::Any));
}

TEST(Binding, StartHookIsKeptApartAndTheOtherMethodsExposedInOrder) {
  Backend backend;
  auto binding = bindBackend(backend);
  EXPECT_EQ(binding.objectName, "App");
  std::vector<std::pair<std::string, std::size_t>> exposed;
  for (const auto& m : binding.methods) exposed.emplace_back(m.name, m.parameterCount);
  // Parameter counts come from each method's arity; InitRuntime's slot is simply skipped.
  EXPECT_EQ(exposed, (std::vector<std::pair<std::string, std::size_t>>{{"Nothing", 0},
                                                                       {"Text", 0},
                                                                       {"Add", 2},
                                                                       {"Fails", 0},
                                                                       {"Record", 1},
                                                                       {"Numbers", 4},
                                                                       {"Count", 1},
                                                                       {"Flag", 1},
                                                                       {"Any", 1}}));
  EXPECT_EQ(binding.find("InitRuntime"), nullptr);

  ASSERT_TRUE(binding.startHook);
  // A no-op emitter whose address proves the hook received the very Runtime passed in.
  struct : EventEmitter {
    void emit(const std::string&, json) override {}
  } emitter;
  EXPECT_TRUE(binding.startHook(Runtime{&emitter}));
  EXPECT_EQ(backend.received.events, &emitter);
}

TEST(Binding, CallsGiveTheFirstResultNothingOrTheErrorUnchanged) {
  Backend backend;
  auto binding = bindBackend(backend);

  auto nothing = binding.find("Nothing")->invoke(json::array());
  ASSERT_OK(nothing);
  // Result<> carries no value, so the call resolves with an empty optional.
  EXPECT_FALSE(nothing->has_value());
  EXPECT_EQ(backend.nothingRuns, 1);

  auto text = binding.find("Text")->invoke(json::array());
  ASSERT_TRUE(text && text->has_value());
  EXPECT_EQ(**text, "Zentivarollo.app");

  auto sum = binding.find("Add")->invoke(json::array({2, 40}));
  ASSERT_TRUE(sum && sum->has_value());
  EXPECT_EQ(**sum, 42);

  auto failed = binding.find("Fails")->invoke(json::array());
  // The method's own error passes through untouched, with no place prefix added.
  ASSERT_THAT(failed, HasErrorMessage("open /x: Permission denied"));

  auto recorded = binding.find("Record")->invoke(json::array({"hello"}));
  ASSERT_OK(recorded);
  // A void method still ran, as recorded shows, but yields nothing.
  EXPECT_FALSE(recorded->has_value());
  EXPECT_EQ(backend.recorded, "hello");
}

// Arguments are decoded strictly: no conversion between JSON's kinds, no
// fraction cut off, no number wrapped or clamped into its parameter. A call
// that does not fit is rejected with a message that names the argument, and
// the method does not run.
TEST(Binding, ArgumentsThatDoNotFitTheirParametersAreRejectedWithoutRunning) {
  // A json value can hold infinity though JSON text cannot, so the int decoder reports it as "not
  // inf" instead of a range error.
  const double inf = std::numeric_limits<double>::infinity();
  // Traced cases: 2147483648.0 is whole but reaches 2^31, the int limit, so it is out of range.
  // 1e39 exceeds float's maximum of about 3.4e38, so it is too large. 2^64 as a double equals the
  // uint64 limit, and the check needs d < limit. -1.0 is below unsigned's lower bound 0.
  struct Case {
    const char* method;
    json args;
    const char* error;  // nullptr: the call runs
  } cases[] = {
      {"Add", json::array({2147483647, -2147483648LL}), nullptr},
      {"Add", json::array({3.0, -4.0}), nullptr},
      {"Add", json::array({1.7, 1}), "App.Add argument 1: expected a whole number, not 1.7"},
      {"Add", json::array({1, -0.5}), "App.Add argument 2: expected a whole number, not -0.5"},
      {"Add", json::array({1, 2147483648LL}),
       "App.Add argument 2: 2147483648 is outside -2147483648 to 2147483647"},
      {"Add", json::array({-2147483649LL, 1}),
       "App.Add argument 1: -2147483649 is outside -2147483648 to 2147483647"},
      {"Add", json::array({2147483648.0, 1}),
       "App.Add argument 1: 2147483648.0 is outside -2147483648 to 2147483647"},
      {"Add", json::array({1e300, 1}),
       "App.Add argument 1: 1e+300 is outside -2147483648 to 2147483647"},
      {"Add", json::array({inf, 1}), "App.Add argument 1: expected a whole number, not inf"},
      {"Add", json::array({true, 1}), "App.Add argument 1: expected a number, not true"},
      {"Add", json::array({"1", 1}), "App.Add argument 1: expected a number, not a string"},
      {"Add", json::array({nullptr, 1}), "App.Add argument 1: expected a number, not null"},
      {"Add", json::array({1}), "App.Add takes 2 arguments, not 1"},
      {"Add", json::array({1, 2, 3}), "App.Add takes 2 arguments, not 3"},
      {"Add", json::object(), "App.Add takes its arguments as an array"},
      {"Count", json::array({4294967295LL}), nullptr},
      {"Count", json::array({-1}), "App.Count argument 1: -1 is outside 0 to 4294967295"},
      {"Count", json::array({-1.0}), "App.Count argument 1: -1.0 is outside 0 to 4294967295"},
      {"Numbers",
       json::array({18446744073709551615ULL, 1.5, json::array({1}), json::object({{"a", 127}})}),
       nullptr},
      {"Numbers", json::array({18446744073709551616.0, 1.5, json::array(), json::object()}),
       "App.Numbers argument 1: 1.8446744073709552e+19 is outside 0 to 18446744073709551615"},
      {"Numbers", json::array({1, 1e39, json::array(), json::object()}),
       "App.Numbers argument 2: 1e+39 is too large"},
      {"Numbers", json::array({1, 1.5, json::array({1, 2.5}), json::object()}),
       "App.Numbers argument 3, item 1: expected a whole number, not 2.5"},
      {"Numbers", json::array({1, 1.5, json::array(), json::object({{"a", 128}})}),
       "App.Numbers argument 4, member \"a\": 128 is outside -128 to 127"},
      {"Numbers", json::array({1, 1.5, json::object(), json::object()}),
       "App.Numbers argument 3: expected an array, not an object"},
      {"Numbers", json::array({1, 1.5, json::array(), json::array()}),
       "App.Numbers argument 4: expected an object, not an array"},
      {"Record", json::array({17}), "App.Record argument 1: expected a string, not 17"},
      {"Record", json::array({nullptr}), "App.Record argument 1: expected a string, not null"},
      {"Flag", json::array({false}), nullptr},
      {"Flag", json::array({1}), "App.Flag argument 1: expected true or false, not 1"},
      {"Flag", json::array({"true"}), "App.Flag argument 1: expected true or false, not a string"},
      {"Any", json::array({json::object({{"x", json::array({1.5, "y"})}})}), nullptr},
  };
  Backend backend;
  auto binding = bindBackend(backend);
  for (const auto& c : cases) {
    // Each failure then shows which method and arguments it came from.
    SCOPED_TRACE(std::string(c.method) + c.args.dump());
    // The method must run exactly once for an accepted call and not at all for a rejected one.
    int runsBefore = backend.runs;
    auto r = binding.find(c.method)->invoke(c.args);
    if (c.error == nullptr) {
      EXPECT_OK(r);
      EXPECT_EQ(backend.runs, runsBefore + 1);
    } else {
      ASSERT_THAT(r, HasErrorMessage(c.error));
      EXPECT_EQ(backend.runs, runsBefore) << "a rejected call must not run";
    }
  }
}

TEST(Binding, DecodedArgumentsReachTheMethodIntact) {
  Backend backend;
  auto binding = bindBackend(backend);
  // -7.0 is a whole float within int's range, so it is accepted: -7 + 2147483647 = 2147483640.
  auto sum = binding.find("Add")->invoke(json::array({-7.0, 2147483647}));
  ASSERT_TRUE(sum && sum->has_value());
  EXPECT_EQ(**sum, 2147483640);
  // 4294967295 is the largest 32-bit unsigned value, and it must pass through without wrapping.
  auto count = binding.find("Count")->invoke(json::array({4294967295LL}));
  ASSERT_TRUE(count && count->has_value());
  EXPECT_EQ(**count, 4294967295LL);
  auto numbers = binding.find("Numbers")->invoke(
      json::array({3, 0.5, json::array({1, 2}), json::object({{"a", -128}, {"b", 0}})}));
  ASSERT_TRUE(numbers && numbers->has_value());
  // 3 + 0.5 + 2 items + 2 members = 7.5.
  EXPECT_EQ(**numbers, 7.5);
  const json any = json::parse(R"({"x":[1.5,"y",null,true]})");
  // A json parameter takes the value as it is, so null and true survive the round trip.
  auto echoed = binding.find("Any")->invoke(json::array({any}));
  ASSERT_TRUE(echoed && echoed->has_value());
  EXPECT_EQ(**echoed, any);
}

// A start hook of the wrong shape, a name listed twice and parameters the
// page cannot fill are compile errors: tests/binding_shapes checks them.
TEST(Binding, ConstRuntimeReferenceIsTheStartHookShapeToo) {
  // Signature decays parameter types, so a const Runtime& parameter counts as Runtime and fits the
  // start hook shape.
  struct ByReference {
    Result<> InitRuntime(const Runtime&) { return {}; }
  } object;
  auto binding = bindObject("App", object, method<"InitRuntime">(&ByReference::InitRuntime));
  EXPECT_TRUE(binding.startHook);
  // A start hook alone leaves no page-callable methods.
  EXPECT_TRUE(binding.methods.empty());
}

}  // namespace
}  // namespace zv::shell
