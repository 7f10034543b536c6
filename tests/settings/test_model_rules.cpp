// The availability checks and constraint rules on a settings record, with the cases the property
// pages depend on.
#include <gtest/gtest.h>

#include <cstring>

#include "settings.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// Puts settings into a record and runs single checks and rules of the settings library on it.
// SetUp selects the user-interface module, fills the record with defaults and builds the paper
// table, in that order, since the table is built from the record. Checks only answer a question,
// while rules change conflicting settings; where a rule's result is tested, 1 means that it
// changed something and 0 that nothing was left to do.
class ModelRuleTest : public SettingsMachine {
protected:
    void SetUp() override {
        SettingsMachine::SetUp();
        Metric();
        UseSettingsModule(&kUserInterfaceModule, GetModuleHandleW(nullptr));
        SetDefaultSettings(&s_);
        BuildPaperTable(nullptr, nullptr, &s_);
    }
    // A custom paper row of the working table.
    void AddCustom(LONG id, LONG w, LONG h) {
        // The custom papers live in global storage that the record does not own. The table has to
        // be rebuilt after they change, or the lookups would still work with the old rows.
        std::memset(g_customPapers, 0, sizeof g_customPapers);
        g_customPapers[0] = CustomPaper{id, 0, w, h, u"c"};
        g_customPaperCount = 1;
        BuildPaperTable(nullptr, nullptr, &s_);
    }
    DriverSettings s_;
    JobSettings& j() { return s_.s.Job; }
    LayoutSettings& l() { return s_.s.Layout; }
    FinishingSettings& f() { return s_.s.Finishing; }
};

TEST_F(ModelRuleTest, Matrices) {
    EXPECT_EQ(PaperFeature(3, 17), 1);
    EXPECT_EQ(PaperFeature(12, 3), 0);
    EXPECT_EQ(PaperFeature(300, 5), 1);  // custom papers use the custom row
    EXPECT_EQ(PaperFeature(300, 13), 0);
    // An unknown paper code gives 0, so a feature counts as unavailable rather than failing. The
    // booklet conversion below reports a code without a paper as -1 instead, because 0 is a valid
    // paper there.
    EXPECT_EQ(PaperFeature(77, 1), 0);
    EXPECT_EQ(PaperFeature(0, 0), 0);
    EXPECT_EQ(MediaFeature(1, 3), 0);
    EXPECT_EQ(MediaFeature(4, 1), 0);
    EXPECT_EQ(BookletToPaperCode(6), 0);
    EXPECT_EQ(BookletToPaperCode(17), -1);
    EXPECT_EQ(PaperToBookletCode(21), 16);
    EXPECT_EQ(PaperToBookletCode(16), 0);
    // The expected column for sources 0 to 9; several sources share one.
    const int columns[] = {2, 3, 3, 3, 3, 3, 1, 4, 4, 2};
    for (int src = 0; src < 10; ++src) EXPECT_EQ(SourceColumn(src), columns[src]) << src;
}

TEST_F(ModelRuleTest, Checks) {
    j().OriginalSize = 10;
    j().Source = 2;
    EXPECT_EQ(IsSourceAllowed(&s_), 0);
    j().Source = 6;
    EXPECT_EQ(IsSourceAllowed(&s_), 1);
    j().OriginalSize = 0;
    j().Source = 1;
    l().Duplex = 1;
    EXPECT_EQ(IsSourceAllowed(&s_), 1);
    j().OriginalSize = 4;
    EXPECT_EQ(IsSourceAllowed(&s_), 1);
    AddCustom(257, 1400, 2000);
    j().OriginalSize = 257;
    j().Source = 0;
    EXPECT_EQ(IsDuplexAllowed(&s_), 0);
    // Staple position 3 on A5 portrait with 2-up: a landscape sheet, column 13.
    j().OriginalSize = 1;
    l().Duplex = 0;
    l().Nup = 1;
    f().StaplePosition = 3;
    EXPECT_EQ(GetSheetOrientation(&s_), 2);
    EXPECT_EQ(IsStapleAllowed(&s_), 1);
    // Nup 3 keeps the landscape orientation of the job, while Nup 1, which is 2-up, turns the
    // sheet: portrait pages gave 2 above, and landscape pages give 1 below.
    l().Nup = 3;
    j().Orientation = 2;
    EXPECT_EQ(GetSheetOrientation(&s_), 2);
    l().Nup = 1;
    EXPECT_EQ(GetSheetOrientation(&s_), 1);
    EXPECT_EQ(FitZoom(0, 1), 704);
    // With -1 in place of the original size there is nothing to scale from, and the zoom is 1000,
    // meaning 100 percent.
    EXPECT_EQ(FitZoom(-1, 1), 1000);
    EXPECT_EQ(GetDefaultPaperCode(), 0);
}

TEST_F(ModelRuleTest, BookletOnPortraitA4) {
    j().OriginalSize = 0;
    l().Duplex = 1;
    f().Staple = 1;
    f().Punch = 1;
    // Booklet code 6 belongs to paper 0, so OutputSize ends at 0. The rule keeps the booklet and
    // bends the rest to it: 2-up and fit to page go on, staple and punch go off.
    l().Booklet = 6;
    EXPECT_EQ(RuleBooklet(&s_), 1);
    EXPECT_EQ(l().Nup, 1);
    EXPECT_EQ(j().FitToPage, 1);
    EXPECT_EQ(j().Cover, 0);
    EXPECT_EQ(j().OutputSize, 0);
    EXPECT_EQ(j().OutputSizeDiffers, 1);
    EXPECT_EQ(f().Staple, 0);
    EXPECT_EQ(f().Punch, 0);
    EXPECT_EQ(l().Booklet, 6);
}

TEST_F(ModelRuleTest, DuplexAndCollate) {
    j().Copies = 3;
    j().Collate = 0;
    l().Duplex = 1;
    // The same conflict is settled in two directions. RuleDuplex keeps duplex and switches
    // collation on; RuleCollate keeps collation off and gives up duplex and the booklet. Which
    // rule is called therefore decides which setting wins.
    EXPECT_EQ(RuleDuplex(&s_), 1);
    EXPECT_EQ(j().Collate, 1);
    j().Collate = 0;
    l().Booklet = 6;
    EXPECT_EQ(RuleCollate(&s_), 1);
    EXPECT_EQ(l().Duplex, 0);
    EXPECT_EQ(l().Booklet, 0);
    EXPECT_EQ(RuleCollate(&s_), 0);  // nothing left to change
    j().Collate = 1;
    EXPECT_EQ(RuleCollate(&s_), 0);
}

TEST_F(ModelRuleTest, StapleAndPunchMoveTheBinding) {
    f().Staple = 1;
    f().StaplePosition = 4;
    l().BindingPosition = 0;
    RuleStaple(&s_);
    EXPECT_EQ(l().BindingPosition, 1);
    EXPECT_EQ(l().BindingState, 0);
    // A fresh record, so that the staple and binding set above have no part in the punch result.
    DriverSettings p;
    SetDefaultSettings(&p);
    p.s.Finishing.Punch = 1;
    p.s.Finishing.PunchPosition = 2;
    p.s.Layout.BindingPosition = 2;
    RulePunch(&p);
    EXPECT_EQ(p.s.Layout.BindingPosition, 0);
    EXPECT_EQ(p.s.Layout.BindingState, 2);
}

TEST_F(ModelRuleTest, ThickMediaFromACassette) {
    j().MediaType = 1;
    j().Source = 2;
    // All four are switched on first so that each zero below is the work of the rule. The source
    // moves from cassette 2 to 0 in the same call.
    f().Staple = f().Punch = j().RotateSort = j().Cover = 1;
    EXPECT_EQ(RuleMedia(&s_), 1);
    EXPECT_EQ(j().Source, 0);
    EXPECT_EQ(f().Staple, 0);
    EXPECT_EQ(f().Punch, 0);
    EXPECT_EQ(j().RotateSort, 0);
    EXPECT_EQ(j().Cover, 0);
    EXPECT_EQ(j().CoverSource, 6);
}

TEST_F(ModelRuleTest, TwoUpWithACustomOriginal) {
    AddCustom(257, 2000, 3000);
    j().OriginalSize = 257;
    l().Nup = 1;
    EXPECT_EQ(RuleNup(&s_), 1);
    // A custom original cannot be combined with 2-up; the rule keeps Nup and puts A4, code 0, in
    // place of the paper.
    EXPECT_EQ(j().OriginalSize, 0);
    EXPECT_EQ(j().OutputSizeDiffers, 0);
}

TEST_F(ModelRuleTest, ZoomWithoutFit) {
    j().FitToPage = 0;
    j().Zoom = 500;
    // An output size without fit to page leaves no room for a zoom of its own: 500 becomes 1000,
    // and Nup and its separator are cleared.
    j().OutputSize = 6;
    l().Nup = 3;
    l().Separator = 1;
    EXPECT_EQ(RuleZoom(&s_), 1);
    EXPECT_EQ(j().Zoom, 1000);
    EXPECT_EQ(l().Nup, 0);
    EXPECT_EQ(l().Separator, 0);
    // With fit to page on, the zoom comes from the two paper sizes, A4 to A5, giving the same 704
    // as FitZoom(0, 1).
    j().FitToPage = 1;
    j().OriginalSize = 0;
    j().OutputSize = 1;
    RuleZoom(&s_);
    EXPECT_EQ(j().Zoom, 704);
}

TEST_F(ModelRuleTest, FaxItemsAndInstalledOptions) {
    s_.s.Fax.Item = 4;
    s_.s.Fax.SendReport = 1;
    EXPECT_EQ(RuleFaxItems(&s_, nullptr), 1);
    EXPECT_EQ(s_.s.Fax.Item, 0);
    EXPECT_EQ(s_.s.Fax.SendReport, 0);
    // A null record is tolerated and counts as unchanged.
    EXPECT_EQ(RuleFaxItems(nullptr, nullptr), 0);
    j().Source = 3;
    j().CoverSource = 7;
    l().Duplex = 1;
    j().RotateSort = 1;
    // The finisher is the one option this test sets. The sources, duplex and rotate sort are still
    // withdrawn: source 3 becomes 0 and cover source 7 becomes 6.
    s_.s.Options.Finisher = 1;
    EXPECT_EQ(RuleInstalledOptions(&s_), 1);
    EXPECT_EQ(j().Source, 0);
    EXPECT_EQ(j().CoverSource, 6);
    EXPECT_EQ(l().Duplex, 0);
    EXPECT_EQ(j().RotateSort, 0);
}

TEST_F(ModelRuleTest, Cassettes) {
    DeviceOptions& o = s_.s.Options;
    // The cassettes form a stack. Adding number 5 brings in 2, 3 and 4 and removes the large
    // capacity one; taking out 3 later drops 4 and 5 above it but leaves 2.
    o.Cassette5 = 1;
    o.LargeCapacityCassette = 1;
    EXPECT_EQ(RuleCassette5(&s_), 1);
    EXPECT_EQ(o.Cassette2 + o.Cassette3 + o.Cassette4, 3);
    EXPECT_EQ(o.LargeCapacityCassette, 0);
    o.Cassette3 = 0;
    EXPECT_EQ(RuleCassette3(&s_), 1);
    EXPECT_EQ(o.Cassette4 + o.Cassette5, 0);
    EXPECT_EQ(o.Cassette2, 1);
    o.Cassette5 = 0;
    EXPECT_EQ(RuleCassette5(&s_), 0);
    o.Cassette4 = 1;
    o.Cassette5 = 1;
    o.Cassette4 = 0;
    // Cassette 5 is still set while 4 is gone, so the rule for 4 removes 5.
    EXPECT_EQ(RuleCassette4(&s_), 1);
    EXPECT_EQ(o.Cassette5, 0);
}

}  // namespace
