// The layout check shared by the dialog tests.
#include "DialogFixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace {

// Class name, object name and shown text, used to name a widget in failure messages. Widgets other
// than labels, buttons and group boxes show empty text.
std::string Describe(const QWidget& widget) {
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        text = button->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
        text = group->title();
    }
    return std::string(widget.metaObject()->className()) + " " + widget.objectName().toStdString() +
           " \"" + text.toStdString() + "\"";
}

}  // namespace

void ExpectReadableLayout(QWidget& dialog) {
    // Only the dialog's direct children are checked. Windows and hidden children are skipped.
    const QList<QWidget*> children = dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    std::vector<const QWidget*> groups;
    std::vector<const QWidget*> controls;
    for (const QWidget* child : children) {
        if (child->isWindow() || !child->isVisible()) {
            continue;
        }
        (qobject_cast<const QGroupBox*>(child) ? groups : controls).push_back(child);
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << Describe(*child);
    }
    // A dialog with no visible controls cannot pass the checks, so the test stops here.
    ASSERT_FALSE(controls.empty());
    for (const QWidget* control : controls) {
        if (qobject_cast<const QLabel*>(control) || qobject_cast<const QAbstractButton*>(control)) {
            // Width is checked for labels and buttons; height for labels only.
            EXPECT_LE(control->sizeHint().width(), control->width()) << Describe(*control);
        }
        if (qobject_cast<const QLabel*>(control)) {
            EXPECT_LE(control->sizeHint().height(), control->height()) << Describe(*control);
        }
        for (const QWidget* other : controls) {
            // Every pair of controls is compared, so each overlap is reported from both sides.
            EXPECT_TRUE(other == control || !other->geometry().intersects(control->geometry()))
                << Describe(*control) << " overlaps " << Describe(*other);
        }
        for (const QWidget* group : groups) {
            // A control may lie wholly inside a group box or wholly outside it, never across its
            // edge.
            EXPECT_TRUE(group->geometry().contains(control->geometry()) ||
                        !group->geometry().intersects(control->geometry()))
                << Describe(*control) << " crosses the edge of " << Describe(*group);
        }
    }
}
