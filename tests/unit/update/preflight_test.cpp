/*
 * Tests the disk preflight helpers: rounding bytes to GiB, choosing the required space, filling
 * %.1f placeholders, and the JSON form of DiskPreflightResult.
 */
#include "launcher/update/preflight.h"

#include <gtest/gtest.h>

namespace corvane::update {
namespace {

TEST(DiskPreflight, NumbersTextsAndTheirJSON) {
  // Negative sizes give 0, and 42949672960 bytes is 40 GiB.
  const std::pair<std::int64_t, double> gib[] = {
      {0, 0},
      {-5, 0},
      {kGiB, 1},
      {kGiB * 41 / 4, 10.3} /* 10.25: halves away from zero */,
      {kGiB * 3 / 2, 1.5},
      {42949672960, 40}};
  for (const auto& [bytes, want] : gib) EXPECT_DOUBLE_EQ(gibRounded(bytes), want) << bytes;

  // A nonzero first argument wins. With zero, 40 is used unless the flag is true and the third
  // argument is nonzero.
  EXPECT_EQ(resolveRequiredSpaceGB(0, false, 25), 40);
  EXPECT_EQ(resolveRequiredSpaceGB(0, true, 25), 25);
  EXPECT_EQ(resolveRequiredSpaceGB(30, true, 25), 30);
  EXPECT_EQ(resolveRequiredSpaceGB(0, true, 0), 40);

  // 10.25 prints as 10.2 here, unlike gibRounded's 10.3. Only %.1f slots are filled, one per
  // value, in order; other specifiers and extra slots stay as written.
  EXPECT_EQ(fillTenths("Disponível: ~%.1f GB | Necessário: ~%.1f GB", 10.25, 2),
            "Disponível: ~10.2 GB | Necessário: ~2.0 GB");
  EXPECT_EQ(fillTenths("%s %.1f %d %.1f %.1f", 1, 2),
            "%s 1.0 %d 2.0 %.1f");  // two places, nothing else

  DiskPreflightResult r{true, 5, 4, 1.5, 1.0, 0, 0, "ok"};
  const nlohmann::json plain = r;
  // package_gb and extra_gb are left out of the JSON while they are zero and appear once they are
  // set.
  EXPECT_FALSE(plain.contains("package_gb"));
  EXPECT_FALSE(plain.contains("extra_gb"));
  r.packageGB = 2;
  r.extraGB = 1;
  const nlohmann::json full = r;
  EXPECT_EQ(full["package_gb"], 2.0);
  EXPECT_EQ(full["extra_gb"], 1.0);
  EXPECT_EQ(full["free_bytes"], 5);
}

}  // namespace
}  // namespace corvane::update
