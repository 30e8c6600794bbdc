#include "app/Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Options, NoArgumentsIsTheWindowOnTheDefaultDevices) {
  options::Options o;
  std::string error;
  ASSERT_TRUE(options::Parse({}, o, error)) << error;
  EXPECT_EQ(o.device, "default");
  EXPECT_TRUE(o.mixer.empty());
  EXPECT_FALSE(o.headless);
  EXPECT_FALSE(o.benchGiven);
}

TEST(Options, ValuesBothSeparatedAndWithEquals) {
  options::Options o;
  std::string error;
  ASSERT_TRUE(
      options::Parse({"--bench", "C=100n,esr=0.1", "--bench-leads=r=0.2,c=30p", "--bench-noise",
                      "-90", "--fast", "--headless", "--script=cal.txt", "--log", "out.csv"},
                     o, error))
      << error;
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
  EXPECT_TRUE(o.benchGiven);
  EXPECT_EQ(o.benchDut, "C=100n,esr=0.1");
  EXPECT_EQ(o.benchLeads, "r=0.2,c=30p");  // only the first '=' separates
  EXPECT_EQ(o.benchNoise, "-90");
  EXPECT_TRUE(o.fast);
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.script, "cal.txt");
  EXPECT_EQ(o.log, "out.csv");
}

TEST(Options, HelpAndVersionWinOverEverythingElse) {
  options::Options o;
  std::string error;
  // --fast without --bench would be an error; --help ends the checks first.
  EXPECT_TRUE(options::Parse({"--fast", "--help"}, o, error)) << error;
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(options::Parse({"--version"}, o, error)) << error;
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
  EXPECT_NE(options::Usage().find("seconds,mode,caption,rs,xs,rp,xp,c,l,esr,d,q,phase_deg"),
            std::string::npos);
}

struct BadCase {
  std::vector<std::string> args;
  const char* named;  // what the one-line error has to name
};

class BadOptions : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadOptions, OneLineNamingTheCulprit) {
  ::testing::Message args;
  for (const std::string& a : GetParam().args) args << a << ' ';
  SCOPED_TRACE(args);
  options::Options o;
  std::string error;
  ASSERT_FALSE(options::Parse(GetParam().args, o, error));
  EXPECT_NE(error.find(GetParam().named), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(BadCase{{"--frobnicate"}, "--frobnicate"}, BadCase{{"stray"}, "stray"},
                      BadCase{{"--device"}, "--device"}, BadCase{{"--log="}, "--log"},
                      BadCase{{"--headless=yes"}, "--headless"}, BadCase{{"--fast"}, "--fast"},
                      BadCase{{"--bench-noise", "-80"}, "--bench-noise"},
                      BadCase{{"--bench-leads", "r=1"}, "--bench-leads"},
                      BadCase{{"--bench", "open", "--device", "hw:0"}, "--device"},
                      BadCase{{"--bench", "open", "--mixer", "hw:0"}, "--mixer"}));

}  // namespace
