// A text box's masking and input method, and what setting a value a control
// already has costs: nothing reaches its widget.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/forms/Forms.h"

using namespace forms;

namespace {

// Counts every event its widget gets while it lives.
class EventCount : public QObject {
public:
    // The filter is on the widget just between this constructor and the destructor, so the scope
    // of an EventCount is the stretch being counted. The widget must outlive the object, since the
    // destructor uses w_ again.
    explicit EventCount(QWidget* w) : w_(w) { w_->installEventFilter(this); }
    ~EventCount() override { w_->removeEventFilter(this); }
    // Returning false passes the event on to the widget, so counting does not change what the
    // widget does.
    bool eventFilter(QObject*, QEvent* e) override {
        types.push_back(e->type());
        return false;
    }
    std::vector<QEvent::Type> types;

private:
    QWidget* w_;
};

class TextBoxMask : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<Form>("frmTest", 4455, 2325);
        box = form->AddTextBox("txtA", nullptr, 80, 480, 3220, 375, "", 0);
        label = form->AddLabel("lblA", nullptr, 80, 120, 3210, 240, "Locked", 1, Label::Align::Center, true, false,
                               nullptr);
        form->Show();
        // Waiting for the window here gets the traffic of its first showing under way before a
        // test starts, and ends the setup if it never shows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->widget()));
    }
    bool InputMethodOn() const { return box->widget()->testAttribute(Qt::WA_InputMethodEnabled); }

    std::unique_ptr<Form> form;
    TextBox* box = nullptr;
    Label* label = nullptr;
};

TEST_F(TextBoxMask, TheInputMethodIsOnOnlyWhileClearUnlessItsModeDisablesIt) {
    struct Case {
        int mode;
        bool clear, masked, clearAgain;
    };
    // The first row reads: on while clear, off once "*" is set, on again when the mask goes. In
    // the second row the mode keeps it off throughout, so taking the mask off must not switch it
    // on.
    const Case cases[] = {
        {vbIMEModeNoControl, true, false, true},
        {vbIMEModeDisable, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mask comes off before the mode is set, so that the first check sees the effect of
        // the mode alone.
        box->SetPasswordChar(0);
        box->SetIMEMode(c.mode);
        EXPECT_EQ(box->IMEMode(), c.mode);
        EXPECT_EQ(InputMethodOn(), c.clear);
        box->SetPasswordChar(u'*');
        EXPECT_EQ(InputMethodOn(), c.masked);
        box->SetPasswordChar(0);
        EXPECT_EQ(InputMethodOn(), c.clearAgain);
    }
    // Disabled while masked, then allowed again: on once the text is clear.
    box->SetPasswordChar(u'*');
    // The mask still keeps the input method off here, although the mode now allows it. Taking the
    // mask off then has to turn it on with no further SetIMEMode call, so the mode has to be
    // remembered while masked.
    box->SetIMEMode(vbIMEModeNoControl);
    EXPECT_FALSE(InputMethodOn());
    box->SetPasswordChar(0);
    EXPECT_TRUE(InputMethodOn());
}

TEST_F(TextBoxMask, SettingTheMaskOrCaptionAControlHasSendsItNothing) {
    box->SetText("secret");
    box->SetPasswordChar(u'*');
    // Runs the event loop once, so that what the two calls above posted is delivered before the
    // counting starts.
    QTest::qWait(0);
    {
        EventCount events(box->widget());
        box->SetPasswordChar(u'*');
        // The streamed part is evaluated just when the check fails, that is when the list has an
        // entry, so types[0] is not read from an empty vector.
        EXPECT_TRUE(events.types.empty()) << events.types.size() << " events, the first " << events.types[0];
    }
    {
        EventCount events(label->widget());
        // This must be the same caption that SetUp gave the label, or the call would be a real
        // change.
        label->SetCaption("Locked");
        EXPECT_TRUE(events.types.empty()) << events.types.size() << " events, the first " << events.types[0];
    }
    // A different value still takes effect at once.
    box->SetPasswordChar(u'#');
    EXPECT_EQ(box->PasswordChar(), u'#');
    label->SetCaption("Unlocked");
    EXPECT_EQ(label->Caption(), "Unlocked");
}

}  // namespace
