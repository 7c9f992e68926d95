// The specifications sheet, shown through the scripted host and driven through its own
// controls: variant tabs per page, the values each tab shows, closing, the first page, and a
// layout in which every text fits and nothing overlaps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/DialogDriver.h"
#include "platform/ui/ScriptedHost.h"
#include "specs/BuiltInSpecs.h"
#include "ui/CSpecsPropertySheet.h"

using namespace kxv::ui;

namespace {

using TextOf = std::function<CString(const CValidationSpecSet&)>;

// A const member of a specification part that fills in a label string and a value string.
template <typename Part>
using Getter = void (Part::*)(CString&, CString&) const;

// The specification text (or, for label statics, the label and ":") a field must show.
template <typename Part>
TextOf Text(const Part* (CValidationSpecSet::*part)() const, Getter<Part> getter,
            bool label = false) {
    // The returned function fetches the part from the set, then calls the getter. In label mode it
    // adds ":", so a label "Bead A (34)" becomes "Bead A (34):" as checked below.
    return [=](const CValidationSpecSet& set) {
        CString labelText;
        CString value;
        ((set.*part)()->*getter)(labelText, value);
        return label ? labelText + ":" : value;
    };
}

// These helpers fix the part, so the page table names only the getter.
TextOf Optics(Getter<COpticsSpecData> getter) {
    return Text(&CValidationSpecSet::GetOpticsSpecData, getter);
}
TextOf Reporter(Getter<CReporterSpecData> getter) {
    return Text(&CValidationSpecSet::GetReporterSpecData, getter);
}
TextOf Classify(Getter<CClassifySpecData> getter, bool label = false) {
    return Text(&CValidationSpecSet::GetClassifySpecData, getter, label);
}

// A control id on a page and the text that control must show for a given set.
struct FieldCase {
    unsigned id;
    TextOf expected;
};

// caption picks the page in the page tab control 12320. tabId is that page's tab control for the
// High and Low variants.
struct PageCase {
    const char* caption;
    unsigned tabId;
    std::vector<FieldCase> fields;
};

const std::vector<PageCase>& Pages() {
    using O = COpticsSpecData;
    using R = CReporterSpecData;
    using C = CClassifySpecData;
    // Built once and shared by every test. The Classification page lists a label field and a value
    // field for each of its five beads.
    static const std::vector<PageCase> pages = {
        {"Optics",
         1125,
         {{1087, Optics(&O::GetDDMedianSpecStr)},
          {1097, Optics(&O::GetCL1MedianSpecStr)},
          {1102, Optics(&O::GetCL2MedianSpecStr)},
          {1058, Optics(&O::GetRP1MedianSpecStr)},
          {1065, Optics(&O::GetCL1PrecentCVSpecStr)},
          {1074, Optics(&O::GetCL2PrecentCVSpecStr)},
          {1080, Optics(&O::GetRP1PrecentCVSpecStr)}}},
        {"Reporter",
         1129,
         {{1109, Reporter(&R::GetDynamicRangeSpecStrs)},
          {1112, Reporter(&R::GetSlopeRangeSpecStrs)},
          {1117, Reporter(&R::GetAccuracySpecStrs)},
          {1119, Reporter(&R::GetLinearitySpecStr)},
          {1121, Reporter(&R::GetThersholdSpecStrs)}}},
        {"Classification",
         1131,
         {{1173, Classify(&C::GetBeadASpecStr, true)},
          {1086, Classify(&C::GetBeadASpecStr)},
          {1174, Classify(&C::GetBeadBSpecStr, true)},
          {1091, Classify(&C::GetBeadBSpecStr)},
          {1175, Classify(&C::GetBeadCSpecStr, true)},
          {1095, Classify(&C::GetBeadCSpecStr)},
          {1176, Classify(&C::GetBeadDSpecStr, true)},
          {1100, Classify(&C::GetBeadDSpecStr)},
          {1177, Classify(&C::GetBeadESpecStr, true)},
          {1104, Classify(&C::GetBeadESpecStr)},
          {1106, Classify(&C::GetDDEfficiencySpecStr)}}},
        {"Fluidics",
         1127,
         {{1123, Text(&CValidationSpecSet::GetFluidicsSpecData,
                      &CFluidicsSpecData::GetCarryOverSpecString)}}},
    };
    return pages;
}

// A low variant that differs from the built-in RevE high variant in every text the sheet
// shows, so a value left over from the other tab cannot pass for the right one.
std::unique_ptr<CValidationSpecSet> DistinctLowSet() {
    // The literal values serve only to differ from the built-in RevE high variant. The first test
    // checks that they do.
    return std::make_unique<CValidationLowSpecSet>(
        COpticsLowSpecData("RevE", {4000, 6000}, {3000, 4000}, {1, 6}, {3100, 4100}, {2, 7},
                           {3200, 4200}, {3, 9}),
        CReporterLowSpecData("RevE", {0, 0.2, 1.1, 12, 36, 100, 600}, {30.5, 40}, {4.1, 4.3}, 0.99,
                             120, 8, 85),
        CClassifyLowSpecData("RevE", {{12, 91}, {18, 92}, {25, 93}, {61, 94}, {99, 95}}, 70),
        CFluidicsLowSpecData("RevE", 2.5));
}

// The caption of each tab, left to right.
std::vector<CString> TabTexts(QWidget& root, unsigned tabId) {
    auto& tabs = dynamic_cast<QTabWidget&>(FindControl(root, tabId));
    std::vector<CString> texts;
    for (int i = 0; i < tabs.count(); ++i) {
        texts.emplace_back(tabs.tabText(i).toStdString());
    }
    return texts;
}

void ExpectFields(QWidget& sheet, const PageCase& page, const CValidationSpecSet& set,
                  const char* variant) {
    // A failure message names the page, the variant and the control id.
    for (const FieldCase& field : page.fields) {
        EXPECT_EQ(GetText(sheet, field.id), field.expected(set))
            << page.caption << " " << variant << ", control " << field.id;
    }
}

class SpecsPropertySheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each built-in specification fills a low set and a high set. Spec 3.0 leaves its low set
        // null, as a later test checks.
        ASSERT_TRUE(BuildBuiltInSpec("RevE", revELow, revEHigh));
        ASSERT_TRUE(BuildBuiltInSpec("Spec 3.0", spec30Low, spec30High));
    }

    ScriptedHost host;
    ScopedHost installed{host};
    std::unique_ptr<CValidationSpecSet> revELow;
    std::unique_ptr<CValidationSpecSet> revEHigh;
    std::unique_ptr<CValidationSpecSet> spec30Low;
    std::unique_ptr<CValidationSpecSet> spec30High;
};

TEST_F(SpecsPropertySheetTest, TabsHighThenLowAndSwitchingReplacesEveryValue) {
    const std::unique_ptr<CValidationSpecSet> low = DistinctLowSet();
    // If any field showed the same text in both sets, switching tabs could not prove its value was
    // replaced.
    for (const PageCase& page : Pages()) {
        for (const FieldCase& field : page.fields) {
            ASSERT_NE(field.expected(*revEHigh), field.expected(*low)) << field.id;
        }
    }
    CSpecsPropertySheet sheet("RevE", low.get(), revEHigh.get(), "RevE Specifications");
    host.QueueScript([&](QDialog& shown) {
        for (const PageCase& page : Pages()) {
            // Each page is picked by its caption, then its variant tabs are checked High, Low and
            // High again.
            SelectItem(shown, 12320, page.caption);
            EXPECT_EQ(TabTexts(shown, page.tabId), (std::vector<CString>{"High", "Low"}));
            ExpectFields(shown, page, *revEHigh, "High");
            SelectItem(shown, page.tabId, "Low");
            ExpectFields(shown, page, *low, "Low");
            SelectItem(shown, page.tabId, "High");
            ExpectFields(shown, page, *revEHigh, "High again");
        }
    });
    sheet.DoModal();
    // No script is left queued, so the script actually ran while the sheet was shown.
    EXPECT_EQ(host.PendingScripts(), 0u);
}

TEST_F(SpecsPropertySheetTest, HighOnlySpecificationHasOneHighTabOnEveryPage) {
    // Spec 3.0 has no low variant, so the sheet gets a null low set.
    ASSERT_EQ(spec30Low, nullptr);
    CSpecsPropertySheet sheet("Spec 3.0", nullptr, spec30High.get(), "Spec 3.0 Specifications");
    host.QueueScript([&](QDialog& shown) {
        for (const PageCase& page : Pages()) {
            EXPECT_EQ(TabTexts(shown, page.tabId), std::vector<CString>{"High"});
            ExpectFields(shown, page, *spec30High, "High");
        }
        // Literal values, so a mistake shared by the expected texts and the sheet cannot pass
        // unseen.
        EXPECT_EQ(GetText(shown, 1087), "4774 - 6593");
        EXPECT_EQ(GetText(shown, 1173), "Bead A (34):");
        EXPECT_EQ(GetText(shown, 1086), "> 80.0%");
    });
    sheet.DoModal();
}

TEST_F(SpecsPropertySheetTest, TabsFollowTheSetsGiven) {
    // A default-constructed low set has no parts, so it gives no Low tab.
    const CValidationLowSpecSet withoutParts;
    const struct {
        const char* what;
        const CValidationSpecSet* low;
        const CValidationSpecSet* high;
        std::vector<CString> tabs;
    } cases[] = {
        {"both", revELow.get(), revEHigh.get(), {"High", "Low"}},
        {"low only", revELow.get(), nullptr, {"Low"}},
        {"high and a low set without parts", &withoutParts, revEHigh.get(), {"High"}},
        {"neither", nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CSpecsPropertySheet sheet("RevE", c.low, c.high, "RevE Specifications");
        // The fields show the high set when there is one and any tab is shown, else the low set.
        // When no tab is shown every field is empty.
        const CValidationSpecSet* first = c.high != nullptr && !c.tabs.empty() ? c.high : c.low;
        for (const PageCase& page : Pages()) {
            EXPECT_EQ(TabTexts(sheet, page.tabId), c.tabs) << page.caption;
            for (const FieldCase& field : page.fields) {
                // Bead label statics keep their template text when nothing is shown.
                if (c.tabs.empty() && field.id >= 1173 && field.id <= 1177) {
                    continue;
                }
                EXPECT_EQ(GetText(sheet, field.id), c.tabs.empty() ? "" : field.expected(*first))
                    << field.id;
            }
        }
    }
}

TEST_F(SpecsPropertySheetTest, OnlyCloseIsOfferedAndCloseOrEscapeEndsTheSheet) {
    const struct {
        const char* how;
        std::function<void(QDialog&)> close;
    } cases[] = {
        {"Close", [](QDialog& shown) { Click(shown, 2); }},
        {"Escape",
         [](QDialog& shown) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             // Escape goes to the focused widget, as a key press would, or to the sheet when
             // nothing has focus.
             QWidget* target = shown.focusWidget() != nullptr ? shown.focusWidget() : &shown;
             QApplication::sendEvent(target, &escape);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CSpecsPropertySheet sheet("RevE", revELow.get(), revEHigh.get(), "RevE Specifications");
        bool closed = false;
        host.QueueScript([&](QDialog& shown) {
            std::vector<CString> buttons;
            for (const QPushButton* button : shown.findChildren<QPushButton*>()) {
                if (button->isVisible()) {
                    buttons.emplace_back(button->text().toStdString());
                }
            }
            EXPECT_EQ(buttons, std::vector<CString>{"Close"});
            c.close(shown);
            // Read after the close, so it tells whether the sheet actually hid.
            closed = !shown.isVisible();
        });
        EXPECT_EQ(sheet.DoModal(), QDialog::Rejected);
        EXPECT_TRUE(closed);
    }
    // The host recorded both runs, one for Close and one for Escape.
    ASSERT_EQ(host.Dialogs().size(), 2u);
    EXPECT_EQ(host.Dialogs()[0].className, "CSpecsPropertySheet");
    EXPECT_EQ(host.Dialogs()[0].title, "RevE Specifications");
}

TEST_F(SpecsPropertySheetTest, OpensOnTheFirstPageAsked) {
    const struct {
        int firstPage;
        const char* shown;
    } cases[] = {
        {0, "Optics"}, {1, "Reporter"}, {2, "Classification"}, {3, "Fluidics"}, {7, "Optics"}};
    for (const auto& c : cases) {
        CSpecsPropertySheet sheet("RevE", revELow.get(), revEHigh.get(), "RevE Specifications",
                                  nullptr, c.firstPage);
        host.QueueScript([&](QDialog& shown) {
            auto& pages = dynamic_cast<QTabWidget&>(FindControl(shown, 12320));
            EXPECT_EQ(pages.tabText(pages.currentIndex()).toStdString(), c.shown) << c.firstPage;
        });
        sheet.DoModal();
    }
}

// Every text fits its control and no control covers another or the tabs, with the widest
// values at hand, on every page and tab.
TEST_F(SpecsPropertySheetTest, EveryTextFitsAndNothingOverlaps) {
    const std::unique_ptr<CValidationSpecSet> low = DistinctLowSet();
    CSpecsPropertySheet sheet("RevE", low.get(), revEHigh.get(), "RevE Specifications");
    host.QueueScript([&](QDialog& shown) {
        auto& pages = dynamic_cast<QTabWidget&>(FindControl(shown, 12320));
        for (const PageCase& page : Pages()) {
            SelectItem(shown, 12320, page.caption);
            QWidget& pageWidget = *pages.currentWidget();
            auto& tabs = dynamic_cast<QTabWidget&>(FindControl(shown, page.tabId));
            // The tab bar's rectangle is mapped into the page's coordinates, the same ones as the
            // group box's geometry.
            const QRect bar(tabs.tabBar()->mapTo(&pageWidget, QPoint(0, 0)), tabs.tabBar()->size());
            const auto* group = pageWidget.findChild<QGroupBox*>();
            ASSERT_NE(group, nullptr);
            // The group box starts below the tab bar and lies inside the variant tab control.
            EXPECT_GT(group->geometry().top(), bar.bottom()) << page.caption;
            EXPECT_TRUE(tabs.geometry().contains(group->geometry())) << page.caption;
            for (const char* variant : {"High", "Low"}) {
                SelectItem(shown, page.tabId, variant);
                const QList<QLabel*> labels =
                    pageWidget.findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
                // A label and a value per row; the classification page lists its bead labels as
                // fields.
                const std::size_t rows = page.fields.size() - (page.tabId == 1131 ? 5 : 0);
                ASSERT_EQ(static_cast<std::size_t>(labels.size()), 2 * rows);
                for (const QLabel* label : labels) {
                    const std::string what = std::string(page.caption) + " " + variant + " \"" +
                                             label->text().toStdString() + "\"";
                    EXPECT_LE(label->sizeHint().width(), label->width()) << what;
                    EXPECT_LE(label->sizeHint().height(), label->height()) << what;
                    // Each label lies inside the page's group box and overlaps no other label on
                    // that tab.
                    EXPECT_TRUE(group->geometry().contains(label->geometry())) << what;
                    for (const QLabel* other : labels) {
                        EXPECT_TRUE(other == label ||
                                    !other->geometry().intersects(label->geometry()))
                            << what << " overlaps \"" << other->text().toStdString() << "\"";
                    }
                }
            }
        }
    });
    sheet.DoModal();
}

}  // namespace
