#include "launcher/subsystem/subsystem.h"

#include <gtest/gtest.h>

namespace corvane::launcher {
namespace {

shell::Operation answer(int n) {
  return [n](const shell::Json&) { return shell::Json(n); };
}

TEST(OperationTable, TheBindingIsTheUnionAndANameGivenTwiceIsAnError) {
  OperationTable ok;
  ok.add("GetCurrentDir", answer(1));
  ok.add("AuthLogin", answer(2));
  auto bound = std::move(ok).bind("App");
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->name, "App");
  EXPECT_EQ(bound->operations.size(), 2u);
  EXPECT_EQ(bound->operations.at("AuthLogin")(shell::Json::array()), 2);

  OperationTable clash;
  clash.add("Logout", answer(1));
  clash.add("GetAppName", answer(2));
  clash.add("Logout", answer(3));
  clash.add("GetAppName", answer(4));
  clash.add("Logout", answer(5));
  auto refused = std::move(clash).bind("App");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "operação registrada mais de uma vez: Logout, GetAppName");
}

}  // namespace
}  // namespace corvane::launcher
