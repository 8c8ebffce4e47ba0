// The form-controls layer on Qt's offscreen platform, driven by real key and
// mouse events.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/forms/MaskedLineEdit.h"
#include "support/MenuPointer.h"

using namespace forms;

namespace {

// A form with two fields, two buttons, a label and a frame holding a third
// button; every handler writes to the log.
class FormsTest : public ::testing::Test {
protected:
    // A fresh form is built for each test and left unshown, so a test that needs real focus or
    // painting calls ShowActive itself. Sizes are in twips, 15 to the pixel: the 4455 by 2325
    // given here is a client area of 297 by 155 pixels.
    void SetUp() override {
        form = std::make_unique<Form>("frmTest", 4455, 2325);
        txtA = form->AddTextBox("txtA", nullptr, 80, 480, 3220, 375, "", 0);
        txtB = form->AddTextBox("txtB", nullptr, 80, 960, 3220, 375, "", 1);
        cmdGo = form->AddCommandButton("cmdGo", nullptr, 3400, 480, 975, 375, "&Go", 2);
        cmdOther = form->AddCommandButton("cmdOther", nullptr, 3400, 960, 975, 375, "O&ther", 3);
        fra = form->AddFrame("fra", nullptr, 0, 1440, 4455, 800, 4);
        cmdIn = form->AddCommandButton("cmdIn", fra, 100, 100, 975, 375, "&Inside", 5);
        // The pointer is copied into each handler, so the loop variable may go out of scope. Focus
        // and click handlers count by control name, while the text boxes' key handlers append to
        // the log, where the order of events matters.
        for (Control* c : {static_cast<Control*>(txtA), static_cast<Control*>(txtB), static_cast<Control*>(cmdGo),
                           static_cast<Control*>(cmdOther), static_cast<Control*>(cmdIn)})
            c->GotFocus = [this, c] { ++gotFocus[c->Name()]; };
        for (CommandButton* b : {cmdGo, cmdOther, cmdIn}) b->Click = [this, b] { ++clicks[b->Name()]; };
        for (TextBox* t : {txtA, txtB}) {
            // KeyPress hands over its code by reference and a handler may change it. This one
            // reads it and leaves it alone, so the key goes on to have its normal effect.
            t->KeyPress = [this, t](int& k) { log.push_back(t->Name() + ".KeyPress " + std::to_string(k)); };
            t->KeyUp = [this, t](int k, int s) {
                log.push_back(t->Name() + ".KeyUp " + std::to_string(k) + " " + std::to_string(s));
            };
        }
    }
    void TearDown() override {
        // The form goes first, while the log and the counters still exist. They are declared after
        // it, so member destruction alone would remove them before the form, and a handler run
        // during the form's destruction would write to dead objects.
        form.reset();
        // The handler belongs to the process, not to the form. One left in place would keep
        // references to the locals of a finished test and be called by the next MsgBox.
        SetMessageBoxHandler(nullptr);
    }

    // Activation arrives through the event loop, so the wait is needed before a test looks at Qt's
    // focus widget. Until then the form's own active control and Qt's focus can differ.
    void ShowActive() {
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    }
    // Keys as the keyboard sends them: to whatever has the focus at each event.
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The cast picks the QWidget overload, since a bare nullptr would fit the QWindow one as
        // well. Press and release are delivered separately, so when the press moves the focus, as
        // Tab does, the release goes to the new control.
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, mods);
    }
    // The cast is unchecked and relies on a text box's widget being a line edit; Shown below
    // relies further on it being the masked kind.
    static QLineEdit* Edit(TextBox* t) { return static_cast<QLineEdit*>(t->widget()); }
    // What the field shows: its masks, or its text in clear.
    static std::string Shown(TextBox* t) {
        return static_cast<detail::MaskedLineEdit*>(t->widget())->shownText().toStdString();
    }
    // The exchange hands the entries over and leaves the log empty, so each expectation covers
    // just the events since the last drain.
    std::vector<std::string> Drain() { return std::exchange(log, {}); }

    // The fixture owns the form alone. The control pointers below are borrowed from its Add calls,
    // are not deleted here, and must not be used once the form has been reset.
    std::unique_ptr<Form> form;
    TextBox *txtA = nullptr, *txtB = nullptr;
    CommandButton *cmdGo = nullptr, *cmdOther = nullptr, *cmdIn = nullptr;
    Frame* fra = nullptr;
    // Reading a count through operator[] adds a zero entry for a name not seen yet. A test that
    // checks the map with empty() therefore has to clear it first and must not look up a name in
    // between.
    std::map<std::string, int> gotFocus, clicks;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// ---- Focus ----------------------------------------------------------------------

TEST_F(FormsTest, SetFocusRunsGotFocusBeforeReturningEvenWhileTheWindowIsInactive) {
    // The form has not been shown, so Qt has no focus change to report. The count can reach 1 only
    // if SetFocus itself runs the handler before it returns.
    txtB->SetFocus();
    EXPECT_EQ(gotFocus["txtB"], 1);
    EXPECT_TRUE(txtB->HasFocus());
    EXPECT_EQ(form->ActiveControl(), txtB);
    txtB->SetFocus();  // no change, no event
    EXPECT_EQ(gotFocus["txtB"], 1);

    ShowActive();  // the activation brings Qt's focus there without a second event
    EXPECT_EQ(QApplication::focusWidget(), txtB->widget());
    EXPECT_EQ(gotFocus["txtB"], 1);

    txtA->SetFocus();
    EXPECT_EQ(gotFocus["txtA"], 1);
    EXPECT_EQ(QApplication::focusWidget(), txtA->widget());
    EXPECT_EQ(gotFocus["txtB"], 1);
}

TEST_F(FormsTest, SetFocusOnAControlThatCannotTakeTheFocusDoesNothing) {
    // Gives the form a known active control, so that a refused SetFocus shows up as txtA still
    // being active at the end.
    txtA->SetFocus();
    txtB->SetEnabled(false);
    cmdGo->SetVisible(false);
    fra->SetVisible(false);  // hides cmdIn with it
    for (Control* c : {static_cast<Control*>(txtB), static_cast<Control*>(cmdGo), static_cast<Control*>(cmdIn)}) {
        EXPECT_FALSE(c->CanTakeFocus()) << c->Name();
        c->SetFocus();
        EXPECT_EQ(gotFocus[c->Name()], 0) << c->Name();
    }
    EXPECT_EQ(form->ActiveControl(), txtA);
    EXPECT_TRUE(cmdIn->Visible());  // its own property is unchanged
}

TEST_F(FormsTest, UserFocusMovesRunGotFocusOncePerChange) {
    ShowActive();
    txtA->SetFocus();
    QTest::keyClick(txtA->widget(), Qt::Key_Tab);
    EXPECT_EQ(form->ActiveControl(), txtB);
    EXPECT_EQ(gotFocus["txtB"], 1);
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), txtA->widget());
    // One event came from SetFocus and the second from the Backtab; the Tab between them moved the
    // focus away, which made the return a real change.
    EXPECT_EQ(gotFocus["txtA"], 2);

    // A click on an unfocused button does two things: the press brings the focus and the release
    // completes the click. The second click below repeats just the latter, so the two counts part.
    QTest::mouseClick(cmdGo->widget(), Qt::LeftButton);
    EXPECT_EQ(gotFocus["cmdGo"], 1);
    EXPECT_EQ(clicks["cmdGo"], 1);
    QTest::mouseClick(cmdGo->widget(), Qt::LeftButton);  // already there
    EXPECT_EQ(gotFocus["cmdGo"], 1);
    EXPECT_EQ(clicks["cmdGo"], 2);
}

TEST_F(FormsTest, WindowActivationNeverRunsGotFocus) {
    ShowActive();
    txtA->SetFocus();
    // A second window takes the activation away and gives it back, which makes Qt send focus-out
    // and focus-in to txtA. The count must stay at the 1 that SetFocus produced, because the
    // form's active control did not change.
    QWidget other;
    other.setGeometry(10, 10, 50, 50);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form->widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->widget()));
    EXPECT_EQ(QApplication::focusWidget(), txtA->widget());
    EXPECT_EQ(gotFocus["txtA"], 1);
}

TEST_F(FormsTest, QtsOwnFocusMoveAfterDisablingOrHidingRunsNoGotFocus) {
    // Each case removes the focused control in its own way. Qt then picks another focus widget by
    // itself, and the form has to take note of that without running a handler.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"disable", [this] { txtA->SetEnabled(false); }},
        {"hide", [this] { txtA->SetVisible(false); }},
        {"hide frame", [this] { fra->SetVisible(false); }},
    };
    ShowActive();
    for (const auto& [name, op] : cases) {
        SCOPED_TRACE(name);
        // Undoes what the previous case did before the next start control is focused; a disabled
        // or hidden control would refuse SetFocus and the case would start from the wrong place.
        txtA->SetEnabled(true);
        txtA->SetVisible(true);
        fra->SetVisible(true);
        // Hiding the frame takes the focus away only from a control inside it, so that case starts
        // on cmdIn and the other two on txtA.
        Control* start = std::string(name) == "hide frame" ? static_cast<Control*>(cmdIn) : txtA;
        start->SetFocus();
        ASSERT_EQ(QApplication::focusWidget(), start->widget());
        // SetFocus above has just counted an event. Clearing the map after it and before the
        // operation leaves any entry found below to be the operation's doing.
        gotFocus.clear();
        op();
        QWidget* now = QApplication::focusWidget();
        EXPECT_NE(now, start->widget());
        EXPECT_TRUE(gotFocus.empty());
        ASSERT_NE(form->ActiveControl(), nullptr);
        EXPECT_EQ(form->ActiveControl()->widget(), now);  // recorded silently
        // A later real move to the recorded control runs nothing; to another one, once.
        form->ActiveControl()->SetFocus();
        EXPECT_TRUE(gotFocus.empty());
    }
}

TEST_F(FormsTest, GotFocusHandlerMovingTheFocusAgainRunsEachHandlerOnce) {
    ShowActive();
    txtA->GotFocus = [this] {
        ++gotFocus["txtA"];
        txtB->SetFocus();
    };
    // The focus starts elsewhere so that the click on txtA is a real change. The press runs txtA's
    // handler, which moves the focus on to txtB in the middle of Qt's own focus handling; the rest
    // of the click must not bring it back or run either handler again.
    cmdGo->SetFocus();
    QTest::mouseClick(txtA->widget(), Qt::LeftButton);
    EXPECT_EQ(gotFocus["txtA"], 1);
    EXPECT_EQ(gotFocus["txtB"], 1);
    EXPECT_EQ(form->ActiveControl(), txtB);
    EXPECT_EQ(QApplication::focusWidget(), txtB->widget());
}

// ---- Keys -----------------------------------------------------------------------

TEST_F(FormsTest, KeyPressRunsBeforeTheCharacterLandsAndMaskingAppliesToThatKey) {
    ShowActive();
    txtA->SetText("Old Password");
    txtA->SetFocus();
    txtA->SetSelStart(0);
    // Len counts in the same units as the selection, so this selects all 12 characters and the
    // first key typed replaces them.
    txtA->SetSelLength(Len(txtA->Text()));
    EXPECT_EQ(txtA->SelText(), "Old Password");
    std::vector<std::string> seen;
    // The handler notes what the field shows before the key takes effect and then turns masking
    // on. For 'a' (97) the old text is still there in clear; it is then replaced, and by the time
    // 'b' (98) arrives the field shows one mask.
    txtA->KeyPress = [&](int& k) {
        seen.push_back(std::to_string(k) + ":" + Shown(txtA));
        txtA->SetPasswordChar(u'*');
    };
    QTest::keyClicks(txtA->widget(), "ab");
    EXPECT_EQ(seen, (std::vector<std::string>{"97:Old Password", "98:*"}));
    EXPECT_EQ(txtA->Text(), "ab");
    EXPECT_EQ(Shown(txtA), "**");
    EXPECT_EQ(txtA->PasswordChar(), u'*');
    // Masking also switches the input method off for the field, so the typed text does not pass
    // through one while it is hidden. A mask character of 0, set next, brings back the clear text.
    EXPECT_FALSE(txtA->widget()->testAttribute(Qt::WA_InputMethodEnabled));
    txtA->SetPasswordChar(0);
    EXPECT_EQ(Shown(txtA), "ab");
}

// The handler's answer decides what lands in the field: 0 drops the key, another code takes its
// place. With 'c' changed to 8 the letter acts as a backspace and "xy" becomes "x"; with 'c'
// changed to 'Z' the result is "xyZ".
TEST_F(FormsTest, KeyPressCodesDropAndReplace) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int expectedCode;
        int answer;          // -1 keeps the code
        const char* result;  // text after the key, starting from "xy" with the caret at the end
    };
    const Case cases[] = {
        {"letter", Qt::Key_C, Qt::NoModifier, 'c', -1, "xyc"},
        {"shifted", Qt::Key_C, Qt::ShiftModifier, 'C', -1, "xyC"},
        {"backspace", Qt::Key_Backspace, Qt::NoModifier, 8, -1, "x"},
        {"dropped letter", Qt::Key_C, Qt::NoModifier, 'c', 0, "xy"},
        {"dropped backspace", Qt::Key_Backspace, Qt::NoModifier, 8, 0, "xy"},
        {"replaced", Qt::Key_C, Qt::NoModifier, 'c', 'Z', "xyZ"},
        {"letter made backspace", Qt::Key_C, Qt::NoModifier, 'c', 8, "x"},
        {"enter without default", Qt::Key_Return, Qt::NoModifier, 13, -1, "xy"},
        {"escape", Qt::Key_Escape, Qt::NoModifier, 27, -1, "xy"},
        {"ctrl+a", Qt::Key_A, Qt::ControlModifier, 1, 0, "xy"},
    };
    ShowActive();
    txtA->SetFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        txtA->SetText("xy");
        txtA->SetSelStart(2);
        std::vector<int> codes;
        txtA->KeyPress = [&](int& k) {
            codes.push_back(k);
            // Zero is a real answer, the one that drops the key, so the marker for leaving the
            // code alone has to be negative.
            if (c.answer >= 0) k = c.answer;
        };
        // The letter cases are sent as a character, which puts the right case into the event's
        // text: 'C' with Shift, 'c' without. Keys such as Backspace and Escape go by key code
        // instead.
        const QString text = c.key == Qt::Key_C ? (c.mods & Qt::ShiftModifier ? "C" : "c") : QString();
        if (!text.isEmpty())
            QTest::keyClick(txtA->widget(), text.at(0).toLatin1(), c.mods);
        else
            QTest::keyClick(txtA->widget(), c.key, c.mods);
        // Comparing the whole vector also checks that one click raised KeyPress exactly once, not
        // just that the expected code turned up.
        EXPECT_EQ(codes, std::vector<int>{c.expectedCode});
        EXPECT_EQ(txtA->Text(), c.result);
    }
    // Keys that yield no character raise no KeyPress.
    std::vector<int> codes;
    txtA->KeyPress = [&](int& k) { codes.push_back(k); };
    QTest::keyClick(txtA->widget(), Qt::Key_Left);
    QTest::keyClick(txtA->widget(), Qt::Key_Shift);
    QTest::keyClick(txtA->widget(), Qt::Key_G, Qt::AltModifier);  // Go's access key
    EXPECT_TRUE(codes.empty());
}

TEST_F(FormsTest, KeyUpOncePerReleaseWithoutAutoRepeat) {
    ShowActive();
    txtA->SetFocus();
    QTest::keyClick(txtA->widget(), 'a');
    QTest::keyClick(txtA->widget(), 'A', Qt::ShiftModifier);
    QTest::keyClick(txtA->widget(), Qt::Key_Backspace);
    QTest::keyClick(txtA->widget(), Qt::Key_Escape);
    QTest::keyClick(txtA->widget(), '5');
    // KeyPress carries the character and KeyUp the key, so 'a' gives 97 and then 65. For 'A' the
    // test library presses Shift around the letter: the letter is released with shift state 1,
    // then Shift itself as key 16 with state 0, and Shift raises no KeyPress.
    EXPECT_EQ(Drain(), (Log{"txtA.KeyPress 97", "txtA.KeyUp 65 0", "txtA.KeyPress 65", "txtA.KeyUp 65 1",
                            "txtA.KeyUp 16 0", "txtA.KeyPress 8", "txtA.KeyUp 8 0", "txtA.KeyPress 27",
                            "txtA.KeyUp 27 0", "txtA.KeyPress 53", "txtA.KeyUp 53 0"}));
    // A held key: repeated presses type, repeated releases are dropped.
    for (int i = 0; i < 3; ++i) {
        // The last argument marks auto-repeat, false for the first press and true for the two
        // after it. The two releases between the presses are marked too, as a held key sends them,
        // and the unmarked one after the loop is the real release.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, "b", i > 0);
        QApplication::sendEvent(txtA->widget(), &press);
        if (i < 2) {
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", true);
            QApplication::sendEvent(txtA->widget(), &release);
        }
    }
    QKeyEvent last(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, "b", false);
    QApplication::sendEvent(txtA->widget(), &last);
    EXPECT_EQ(Drain(), (Log{"txtA.KeyPress 98", "txtA.KeyPress 98", "txtA.KeyPress 98", "txtA.KeyUp 66 0"}));
    // What is left of all the keys: 'a' and 'A' were typed, Backspace removed the 'A', Escape
    // added nothing, '5' followed, and the held key typed three times.
    EXPECT_EQ(txtA->Text(), "a5bbb");
}

TEST_F(FormsTest, KeyPreviewSeesEveryKeyDownFirstAndConsumesNothing) {
    ShowActive();
    form->SetKeyPreview(true);
    form->KeyDown = [this](int k, int s) {
        log.push_back("Form.KeyDown " + std::to_string(k) + " " + std::to_string(s));
    };
    txtA->SetFocus();
    QTest::keyClick(txtA->widget(), 'q');
    // A repeated press without a release. The preview and the field each see it again, which is
    // why the expected log has a second pair for 'q' with one KeyUp between the two.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q", true);
    QApplication::sendEvent(txtA->widget(), &repeat);
    Key(Qt::Key_Tab);  // moves to txtB after the preview; its release goes there
    Key(Qt::Key_Escape);
    // For each press the form's entry comes before the field's. Tab shows a KeyDown but no
    // KeyPress, since it moves the focus, and its KeyUp is logged by txtB. Escape then runs
    // entirely on txtB.
    EXPECT_EQ(Drain(), (Log{"Form.KeyDown 81 0", "txtA.KeyPress 113", "txtA.KeyUp 81 0", "Form.KeyDown 81 0",
                            "txtA.KeyPress 113", "Form.KeyDown 9 0", "txtB.KeyUp 9 0", "Form.KeyDown 27 0",
                            "txtB.KeyPress 27", "txtB.KeyUp 27 0"}));
    EXPECT_EQ(txtA->Text(), "qq");
    EXPECT_EQ(form->ActiveControl(), txtB);

    // On a button, and with the focus nowhere, once each.
    cmdGo->SetFocus();
    QTest::keyClick(cmdGo->widget(), Qt::Key_F5);
    // Sent to the form's own widget, the key has no control to pass through, so the preview must
    // still come once and not be missed or doubled. Buttons have no key handlers in this fixture,
    // hence no KeyUp entries below.
    QTest::keyClick(form->widget(), Qt::Key_F6);
    EXPECT_EQ(Drain(), (Log{"Form.KeyDown 116 0", "Form.KeyDown 117 0"}));

    form->SetKeyPreview(false);
    QTest::keyClick(cmdGo->widget(), Qt::Key_F5);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(FormsTest, KeyPreviewHandlerThatClosesTheFormDropsTheKey) {
    ShowActive();
    form->SetKeyPreview(true);
    // The form closes while its key event is still being handled. The key must go no further:
    // neither KeyPress 27 nor KeyUp 27 may reach txtA, and the empty log at the end checks both.
    form->KeyDown = [this](int k, int) {
        if (k == vbKeyEscape) form->Close();
    };
    txtA->SetFocus();
    QTest::keyClick(txtA->widget(), Qt::Key_Escape);
    EXPECT_TRUE(form->Closed());
    EXPECT_FALSE(form->Visible());
    EXPECT_TRUE(Drain().empty());
}

TEST_F(FormsTest, EnterClicksTheDefaultButtonAndItsReleaseReachesTheField) {
    ShowActive();
    form->SetDefaultButton(cmdGo);
    EXPECT_EQ(form->DefaultButton(), cmdGo);
    txtA->SetFocus();
    cmdGo->Click = [this] { log.push_back("cmdGo.Click"); };
    QTest::keyClick(txtA->widget(), Qt::Key_Return);
    // The default button uses up the press, so the field raises no KeyPress 13. The click does not
    // move the focus, and the release therefore still arrives at txtA.
    EXPECT_EQ(Drain(), (Log{"cmdGo.Click", "txtA.KeyUp 13 0"}));
    EXPECT_EQ(form->ActiveControl(), txtA);

    // Enter on a focused button clicks that one.
    cmdOther->Click = [this] { log.push_back("cmdOther.Click"); };
    // The focused button wins over the default one: cmdGo is still the default here, yet its
    // handler must stay out of the log.
    cmdOther->SetFocus();
    QTest::keyClick(cmdOther->widget(), Qt::Key_Enter);
    EXPECT_EQ(Drain(), (Log{"cmdOther.Click"}));

    // A default button that cannot be pressed leaves Enter to the field.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> blocked = {
        {"disabled", [this](bool on) { cmdGo->SetEnabled(on); }},
        {"hidden", [this](bool on) { cmdGo->SetVisible(on); }},
        {"frame hidden",
         [this](bool on) {
             // The default moves to cmdIn for this case because hiding the frame hides its
             // children without touching their own Visible property. The form has to judge by what
             // can really be pressed.
             form->SetDefaultButton(on ? cmdGo : cmdIn);
             fra->SetVisible(on);
         }},
        {"none", [this](bool on) { form->SetDefaultButton(on ? cmdGo : nullptr); }},
    };
    for (const auto& [name, set] : blocked) {
        SCOPED_TRACE(name);
        // Needed in the first round above all, where cmdOther still has the focus from the check
        // before and would take Enter as its own click.
        txtA->SetFocus();
        set(false);
        QTest::keyClick(txtA->widget(), Qt::Key_Return);
        EXPECT_EQ(Drain(), (Log{"txtA.KeyPress 13", "txtA.KeyUp 13 0"}));
        set(true);
    }
}

TEST_F(FormsTest, SpaceOnAFocusedButtonClicksIt) {
    ShowActive();
    cmdOther->SetFocus();
    QTest::keyClick(cmdOther->widget(), Qt::Key_Space);
    EXPECT_EQ(clicks["cmdOther"], 1);
}

TEST_F(FormsTest, AccessKeyClicksSynchronouslyAndMovesTheFocus) {
    ShowActive();
    txtA->SetFocus();
    std::vector<std::string> order;
    cmdOther->GotFocus = [&] { order.push_back("GotFocus"); };
    // HasFocus is read inside the handler to show that the focus has already moved when Click
    // runs. Nothing processes the event loop between the key and the check, so both handlers must
    // have run within the key event.
    cmdOther->Click = [&] { order.push_back("Click:" + std::string(cmdOther->HasFocus() ? "focused" : "not")); };
    QTest::keyClick(txtA->widget(), Qt::Key_T, Qt::AltModifier);
    EXPECT_EQ(order, (std::vector<std::string>{"GotFocus", "Click:focused"}));
    EXPECT_EQ(QApplication::focusWidget(), cmdOther->widget());
    EXPECT_EQ(txtA->Text(), "");

    // Disabled or hidden: nothing.
    txtA->SetFocus();
    cmdGo->SetEnabled(false);
    QTest::keyClick(txtA->widget(), Qt::Key_G, Qt::AltModifier);
    // Enabled again before it is hidden, so each of the two key presses meets one obstacle alone.
    cmdGo->SetEnabled(true);
    cmdGo->SetVisible(false);
    QTest::keyClick(txtA->widget(), Qt::Key_G, Qt::AltModifier);
    EXPECT_EQ(clicks["cmdGo"], 0);
    EXPECT_EQ(form->ActiveControl(), txtA);
    EXPECT_EQ(txtA->Text(), "");

    // A new caption moves the access key.
    cmdGo->SetVisible(true);
    // The access key follows the ampersand, from G to U. Alt+G should now find nothing, which
    // leaves Alt+U as the source of the single click counted below.
    cmdGo->SetCaption("&Unlock");
    QTest::keyClick(txtA->widget(), Qt::Key_G, Qt::AltModifier);
    QTest::keyClick(txtA->widget(), Qt::Key_U, Qt::AltModifier);
    EXPECT_EQ(clicks["cmdGo"], 1);
}

TEST_F(FormsTest, CaptionsReadBackExactly) {
    for (const char* caption : {"&Unlock", "E&xit", "Goto &Tray", "Fish && Chips", "&Ok", ""}) {
        cmdGo->SetCaption(caption);
        EXPECT_EQ(cmdGo->Caption(), caption);
    }
    // A caption keeps its ampersands as written, but the accessible name reads it as shown: the
    // doubled one becomes a single "&" and the one marking the access key disappears.
    cmdGo->SetCaption("Fish && &Chips");
    EXPECT_EQ(static_cast<QPushButton*>(cmdGo->widget())->accessibleName(), "Fish & Chips");
    form->SetCaption("Title");
    EXPECT_EQ(form->Caption(), "Title");
    EXPECT_EQ(form->widget()->windowTitle(), "Title");
}

TEST_F(FormsTest, EscapeAndCloseRequestsDoNotCloseTheForm) {
    ShowActive();
    QTest::keyClick(form->widget(), Qt::Key_Escape);
    txtA->SetFocus();
    QTest::keyClick(txtA->widget(), Qt::Key_Escape);
    // The widget's close() returns false when the request is refused. A window manager's close
    // request takes this path, whereas Form::Close, which other tests use, does close the form.
    EXPECT_FALSE(form->widget()->close());
    EXPECT_TRUE(form->Visible());
    EXPECT_FALSE(form->Closed());
    const Qt::WindowFlags flags = form->widget()->windowFlags();
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(form->widget()->minimumSize(), form->widget()->maximumSize());
}

TEST_F(FormsTest, MaxLengthLimitsTypingAndPastingButNotSetText) {
    ShowActive();
    txtA->SetFocus();
    txtA->SetMaxLength(3);
    // The limit is 3, so the fourth letter is dropped. Replacing a selected character below is
    // still allowed, as the length after the change is what counts.
    QTest::keyClicks(txtA->widget(), "abcd");
    EXPECT_EQ(txtA->Text(), "abc");
    txtA->SetSelStart(0);
    txtA->SetSelLength(1);
    QTest::keyClick(txtA->widget(), 'z');  // replaces the selection: still 3
    EXPECT_EQ(txtA->Text(), "zbc");

    // Text set by the program may exceed the limit and is not cut, six characters against three
    // here. The field then refuses more typing but still lets Backspace shorten the text.
    txtA->SetText("abcdef");
    EXPECT_EQ(txtA->Text(), "abcdef");
    txtA->SetSelStart(6);
    QTest::keyClick(txtA->widget(), 'x');
    EXPECT_EQ(txtA->Text(), "abcdef");
    QTest::keyClick(txtA->widget(), Qt::Key_Backspace);
    EXPECT_EQ(txtA->Text(), "abcde");

    QGuiApplication::clipboard()->setText("12345");
    txtA->SetText("");
    QTest::keyClick(txtA->widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(txtA->Text(), "123");
    // A limit of 0 means no limit: the second paste goes in whole after the "123" that the first
    // one left.
    txtA->SetMaxLength(0);
    QTest::keyClick(txtA->widget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(txtA->Text(), "12312345");
}

// A single-line field takes a paste up to its first line break, however
// the paste comes: the keys or the context menu's Paste.  (The middle
// button takes the same path; it needs an X selection, see the end-to-end
// tests.)
TEST_F(FormsTest, PasteTakesTheTextUpToTheFirstLineBreak) {
    ShowActive();
    const std::function<void(QLineEdit*)> ways[] = {
        [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); },
        [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); },
        [](QLineEdit* e) {
            // The context menu is opened by an event such as the menu key sends, and it stays open
            // without blocking, so the test can pick it up as the active popup.
            QContextMenuEvent open(QContextMenuEvent::Keyboard, QPoint(5, 5), e->mapToGlobal(QPoint(5, 5)));
            QCoreApplication::sendEvent(e, &open);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr) << "no context menu";
            QAction* paste = nullptr;
            // The entry's text may carry its shortcut after the label, so the start is compared,
            // not the whole text.
            for (QAction* a : menu->actions())
                if (a->text().startsWith("&Paste")) paste = a;
            ASSERT_NE(paste, nullptr);
            paste->trigger();
            menu->close();
        },
    };
    // Names and ways are paired by index and the loop below runs to 3, so a new way needs its name
    // at the same position and a higher bound.
    const char* names[] = {"Ctrl+V", "Shift+Insert", "context menu"};
    const struct {
        QString clip;
        std::string result;
    } clips[] = {{"first\r\nsecond", "<first>"},
                 {"first\nsecond", "<first>"},
                 {"first\rsecond", "<first>"},
                 {"\r\nsecond", "<>"},
                 {"one line", "<one line>"}};
    for (int w = 0; w < 3; ++w)
        for (const auto& c : clips) {
            SCOPED_TRACE(std::string(names[w]) + ": " + c.clip.toStdString());
            // With the caret between the two brackets, the result shows where the paste went and
            // that nothing came after the break. A clipboard that begins with a line break inserts
            // nothing and leaves "<>".
            txtA->SetText("<>");
            txtA->SetFocus();
            txtA->SetSelStart(1);
            QGuiApplication::clipboard()->setText(c.clip);
            ways[w](Edit(txtA));
            EXPECT_EQ(txtA->Text(), c.result);
        }
}

// ---- Labels, window geometry ----------------------------------------------------

TEST_F(FormsTest, AutoSizeLabelTakesTheWidthOfItsTextWithItsLeftEdgeFixed) {
    Font font;
    font.size = 9.75;
    font.italic = true;
    Label* fit =
        form->AddLabel("Label1", nullptr, 625, 120, 3210, 240, "Short", 9, Label::Align::Center, true, false, &font);
    Label* box =
        form->AddLabel("Label2", nullptr, 787, 200, 2880, 375, "Short", 11, Label::Align::Center, false, true, nullptr);
    // Measured with the font the label really uses, so the expected widths hold whatever font the
    // platform substitutes. The advance is in pixels and is multiplied by TwipsPerPixel to compare
    // with Width.
    const QFontMetrics fm(fit->widget()->font());
    EXPECT_TRUE(fit->widget()->font().italic());
    int shortWidth = fit->Width();
    EXPECT_EQ(shortWidth, fm.horizontalAdvance("Short") * TwipsPerPixel);
    fit->SetCaption("A much longer status text than before");
    EXPECT_GT(fit->Width(), shortWidth);
    EXPECT_EQ(fit->Width(), fm.horizontalAdvance("A much longer status text than before") * TwipsPerPixel);
    EXPECT_EQ(fit->widget()->x(), 42);  // 625 twips, rounded
    EXPECT_EQ(fit->widget()->height(), fm.height());
    EXPECT_EQ(fit->Caption(), "A much longer status text than before");
    box->SetCaption("A much longer text that wraps within the box of the label");
    // Without auto-size the label keeps the box it was given, 2880 twips or 192 pixels, however
    // long the caption grows.
    EXPECT_EQ(box->Width(), 2880);
    EXPECT_EQ(box->widget()->width(), 192);

    // Colours have blue in the high byte and red in the low one, so 0x00FF0000 is pure blue, not
    // red.
    fit->SetForeColor(0x00FF0000);
    EXPECT_EQ(fit->ForeColor(), 0x00FF0000u);
    EXPECT_EQ(fit->widget()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

// The window is the outer rectangle: the form's own frame of 3 pixels each
// side and below and 22 above (the title bar) holds the client area.
TEST_F(FormsTest, HeightModelAndModelWindowRect) {
    // The client's 2325 twips plus 25 pixels of frame, 22 above and 3 below, at 15 twips each make
    // 2700. Across, 4455 plus 6 pixels make 4545. In pixels the outer window is 303 by 180.
    EXPECT_EQ(form->Height(), 2700);
    EXPECT_EQ(form->Width(), 4545);
    EXPECT_EQ(form->widget()->size(), QSize(303, 180));
    ShowActive();
    const QPoint corner = form->widget()->geometry().topLeft();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred for the design size: 303 x 180 pixels outside.
    EXPECT_EQ(corner, QPoint(screen.x() + (screen.width() - 303) / 2, screen.y() + (screen.height() - 180) / 2));
    EXPECT_EQ(form->Left(), corner.x() * 15);
    EXPECT_EQ(form->Top(), corner.y() * 15);
    QWidget* client = cmdGo->widget()->parentWidget();
    struct Case {
        int outer, outerPx, clientPx;
    };
    // The height in twips is rounded to pixels and the frame's 25 come off for the client: 2750
    // gives 183.3, so 183 and 158. For 100 the outer height is 7 and the client stops at 0 instead
    // of going negative. Height itself reads back the twips as set, not the rounded value.
    for (const Case c : {Case{2750, 183, 158}, Case{1800, 120, 95}, Case{100, 7, 0}, Case{2700, 180, 155}}) {
        SCOPED_TRACE(c.outer);
        form->SetHeight(c.outer);
        EXPECT_EQ(form->Height(), c.outer);
        EXPECT_EQ(form->widget()->size(), QSize(303, c.outerPx));
        EXPECT_EQ(client->geometry(), QRect(3, 22, 297, c.clientPx));
        // A change of height grows or shrinks the window downwards; it is not centred again.
        EXPECT_EQ(form->widget()->geometry().topLeft(), corner);
        int l, t, r, b;
        // The rectangle is in pixels, its right and bottom lying one past the last pixel, so right
        // minus left is the full width of 303.
        ASSERT_TRUE(ModelWindowRect(form->hWnd(), l, t, r, b));
        const QPoint outside = form->widget()->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(l, outside.x());
        EXPECT_EQ(t, outside.y());
        EXPECT_EQ(r, outside.x() + 303);
        EXPECT_EQ(b, t + c.outerPx);
    }
    int l, t, r, b;
    // A handle that belongs to no window gives false instead of a made-up rectangle.
    EXPECT_FALSE(ModelWindowRect(0xDEADBEEF, l, t, r, b));
    EXPECT_EQ(WidgetForHandle(form->hWnd()), form->widget());
    EXPECT_EQ(form->hWnd(), static_cast<std::uint32_t>(form->widget()->winId()));
}

// The title bar the form draws: the caption on the active-title colour while
// the window is active, on the inactive one while another window is, and
// nothing at either end of the bar (no button, no window menu).
TEST_F(FormsTest, TheTitleBarShowsTheCaptionInTheColoursOfTheWindowsActivation) {
    form->SetCaption("Caption");
    ShowActive();
    struct Look {
        QColor left, right;
        int captionPixels;
    };
    auto look = [&] {
        const QImage shot = form->widget()->grab().toImage();
        // Sampled near the left end of the bar at about mid-height, clear of the caption. It
        // serves as the background colour for the count below and, compared with the right-hand
        // sample, shows that no button is drawn at either end.
        const QColor bar = shot.pixelColor(10, 11);
        Look l{bar, shot.pixelColor(shot.width() - 10, 11), 0};
        // The area is the title bar inside the 3-pixel frame of the 303-pixel window. A pixel
        // unlike the bar's colour counts as caption, and the threshold of 20 used below shows that
        // text is there without tying the test to a font.
        for (int y = 3; y < 21; ++y)
            for (int x = 3; x < 300; ++x)
                if (shot.pixelColor(x, y) != bar) ++l.captionPixels;
        return l;
    };
    const Look active = look();
    // The desktop's accent, as Qt's palette has it.
    EXPECT_EQ(active.left, QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight));
    EXPECT_EQ(active.right, active.left);
    EXPECT_GT(active.captionPixels, 20);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const Look inactive = look();
    EXPECT_EQ(inactive.left, QColor(128, 128, 128));  // the inactive-title grey
    EXPECT_EQ(inactive.right, inactive.left);
    EXPECT_GT(inactive.captionPixels, 20);
    EXPECT_EQ(form->Caption(), "Caption");
}

TEST_F(FormsTest, MouseOnButtonsAndLabelsAndFramesOverTheirSiblings) {
    Label* url = form->AddLabel("lblUrl", fra, 1650, 150, 2430, 195, "someone@example.org", 13, Label::Align::Center,
                                true, false, nullptr);
    int labelClicks = 0;
    url->Click = [&] { ++labelClicks; };
    std::vector<std::vector<int>> moves;
    cmdGo->MouseMove = [&](int b, int, int x, int y) { moves.push_back({b, x, y}); };
    ShowActive();
    QTest::mouseMove(cmdGo->widget(), QPoint(10, 5));
    ASSERT_FALSE(moves.empty());
    // The position reaches the handler in twips relative to the button: 10 and 5 pixels become 150
    // and 75.
    EXPECT_EQ(moves.back(), (std::vector<int>{0, 150, 75}));  // no button, twips

    QTest::mouseClick(url->widget(), Qt::LeftButton);
    QTest::mouseClick(url->widget(), Qt::RightButton);
    // Of the two clicks on the label just the left one counts, and a label does not take the focus
    // from the click.
    EXPECT_EQ(labelClicks, 1);
    EXPECT_FALSE(url->widget()->hasFocus());

    // Children of a frame are placed in it; the frame comes over its siblings.
    QWidget* client = fra->widget()->parentWidget();
    // Positions are relative to the parent: 100 twips round to 7 pixels inside the frame, and the
    // frame itself starts at 1440 twips, 96 pixels down the client area.
    EXPECT_EQ(cmdIn->widget()->mapTo(client, QPoint(0, 0)), QPoint(7, 96 + 7));
    QWidget* sibling = txtB->widget();
    // The sibling is raised first so that ZOrderTop has something to overcome. Qt keeps siblings
    // in stacking order, the topmost last, which is why the frame must end up as the last child.
    sibling->raise();
    fra->ZOrderTop();
    EXPECT_EQ(client->children().indexOf(fra->widget()), client->children().size() - 1);
    fra->SetBackColor(SystemColour(COLOR_INFOBK));
    EXPECT_EQ(fra->widget()->grab().toImage().pixelColor(1, 1),
              QGuiApplication::palette().color(QPalette::ToolTipBase));
}

// ---- Window messages, menus, message boxes --------------------------------------

TEST_F(FormsTest, WindowMessageToAPictureBoxArrivesThroughTheQueueAsMouseMove) {
    PictureBox* pic = form->AddPictureBox("picTray", fra, 120, 2040, 375, 375, 17);
    ASSERT_NE(pic->hWnd(), 0u);
    EXPECT_NE(pic->hWnd(), form->hWnd());
    EXPECT_EQ(WidgetForHandle(pic->hWnd()), pic->widget());
    std::vector<std::vector<int>> moves;
    pic->MouseMove = [&](int b, int s, int x, int y) { moves.push_back({b, s, x, y}); };
    // The low word of the last argument becomes x, taken as pixels and turned into twips: 0x201 is
    // 513, so 7695. The y stays 0, even for the second message with 0x7FFF in its high word.
    ASSERT_TRUE(PostWindowMessage(pic->hWnd(), 512, 0, 0x201));
    ASSERT_TRUE(PostWindowMessage(pic->hWnd(), 512, 0, 0x7FFF0204));
    ASSERT_TRUE(PostWindowMessage(pic->hWnd(), 513, 0, 0x201));  // not a mouse move: no event
    EXPECT_TRUE(moves.empty()) << "delivered through the queue, not at once";
    QCoreApplication::processEvents();
    EXPECT_EQ(moves, (std::vector<std::vector<int>>{{0, 0, 0x201 * 15, 0}, {0, 0, 0x204 * 15, 0}}));
    // The form was not shown in this test, so the picture box received its messages while
    // invisible.
    EXPECT_FALSE(pic->widget()->isVisible());
    EXPECT_FALSE(PostWindowMessage(0xDEADBEEF, 512, 0, 0));
}

// Adds a popup menu with a separator, a submenu and greyed entries to the form of the base
// fixture. Popup opens it and runs a test's steps from inside the open menu.
class PopupMenuTest : public FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        auto root = std::make_unique<Menu>("mnuRoot", "&Lock System");
        root->Add(std::make_unique<Menu>("mnuAbout", "&About "));
        root->Add(Menu::Separator("mnuSpace"));
        root->Add(std::make_unique<Menu>("mnuShow", "&Show"));
        Menu* options = root->Add(std::make_unique<Menu>("mnuOptions", "&Options"));
        options->Add(std::make_unique<Menu>("mnuRun", "Run At Start Up", false));
        root->Add(std::make_unique<Menu>("mnuGrey", "&Greyed", false));
        // The whole tree is moved into the form, and the pointer kept here is borrowed from it.
        // Entries are reached by name from now on.
        menu = form->AddMenu(std::move(root));
        for (const char* name : {"mnuAbout", "mnuShow", "mnuRun", "mnuGrey"})
            form->FindMenu(name)->Click = [this, name] {
                // Records whether the popup was still on screen when Click ran, so a test can
                // check the order of closing and clicking and not just the choice.
                clicked.push_back(std::string(name) + (form->lastPopup()->isVisible() ? " open" : " closed"));
            };
        // The popup opens at the cursor, so a fixed position makes its geometry predictable: the
        // tests expect its edges at 400 and 300.
        QCursor::setPos(400, 300);
    }
    // Runs the popup; act drives the open menu.
    void Popup(unsigned flags, std::function<void(QMenu*)> act) {
        bool ran = false;
        // PopupMenu does not return while the menu is open, so the steps are queued beforehand and
        // run from the menu's own event loop. They must end by closing the menu or choosing an
        // entry, or the call would go on waiting.
        QTimer::singleShot(0, [&] {
            QMenu* m = form->lastPopup();
            ASSERT_NE(m, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
            ran = true;
            act(m);
        });
        form->PopupMenu(*menu, flags);
        EXPECT_TRUE(ran);
    }
    static QAction* ActionNamed(QMenu* m, const char* name) {
        // A submenu may be found by its own name or by that of the action that opens it, so both
        // are compared. The result is null when no entry matches.
        for (QAction* a : m->actions())
            if (a->objectName() == name || (a->menu() && a->menu()->objectName() == name)) return a;
        return nullptr;
    }
    Menu* menu = nullptr;
    std::vector<std::string> clicked;
};

TEST_F(PopupMenuTest, EntriesSeparatorsGreyedEntriesAndSubmenus) {
    QRect geometry;
    std::vector<std::string> seen;
    Popup(TPM_RIGHTALIGN | TPM_LEFTBUTTON, [&](QMenu* m) {
        geometry = m->geometry();
        for (QAction* a : m->actions())
            seen.push_back(a->isSeparator()
                               ? "-"
                               : a->text().toStdString() + (a->isEnabled() ? "" : " (grey)") + (a->menu() ? " >" : ""));
        QMenu* sub = ActionNamed(m, "mnuOptions")->menu();
        EXPECT_FALSE(sub->actions().at(0)->isEnabled());
        m->close();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"&About ", "-", "&Show", "&Options >", "&Greyed (grey)"}));
    // QRect's right() is the last column inside the rectangle, so the edge itself is one further.
    EXPECT_EQ(geometry.right() + 1, 400) << "right edge at the cursor";
    EXPECT_EQ(geometry.top(), 300);
    EXPECT_TRUE(clicked.empty());

    Popup(TPM_LEFTALIGN, [&](QMenu* m) {
        geometry = m->geometry();
        m->close();
    });
    EXPECT_EQ(geometry.left(), 400);
}

TEST_F(PopupMenuTest, ChosenEntryClicksAfterTheMenuClosedAndGreyedEntriesDoNothing) {
    Popup(TPM_RIGHTALIGN, [&](QMenu* m) { testsupport::ClickEntry(m, ActionNamed(m, "mnuShow")); });
    EXPECT_EQ(clicked, (std::vector<std::string>{"mnuShow closed"}));

    clicked.clear();
    Popup(TPM_RIGHTALIGN, [&](QMenu* m) {
        testsupport::ClickEntry(m, ActionNamed(m, "mnuGrey"));
        EXPECT_TRUE(m->isVisible()) << "a greyed entry does not close the menu";
        m->close();
    });
    EXPECT_TRUE(clicked.empty());
}

// TPM_LEFTBUTTON: the right and middle buttons choose nothing and leave the
// menu open, in the submenu too; TPM_RIGHTBUTTON lets the right one choose.
TEST_F(PopupMenuTest, LeftButtonOnlyUnlessTheRightOneIsAsked) {
    // Presses and releases a given button over the middle of an entry. The pointer is brought
    // there beforehand so that the menu has the entry under it when the button goes down.
    auto release = [](QMenu* m, QAction* a, Qt::MouseButton b) {
        const QPoint at = m->actionGeometry(a).center();
        testsupport::GlideOnto(m, at);
        QTest::mousePress(m, b, {}, at);
        QTest::mouseRelease(m, b, {}, at);
    };
    Popup(TPM_RIGHTALIGN | TPM_LEFTBUTTON, [&](QMenu* m) {
        for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton}) {
            release(m, ActionNamed(m, "mnuShow"), b);
            EXPECT_TRUE(m->isVisible()) << "button " << b << " closed the menu";
        }
        QMenu* sub = ActionNamed(m, "mnuOptions")->menu();
        // The submenu is opened directly at the corner of its parent entry, so the check does not
        // depend on hover timing.
        sub->popup(m->mapToGlobal(m->actionGeometry(ActionNamed(m, "mnuOptions")).topRight()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        // The fixture's one submenu entry is greyed and would refuse any button. Once enabled, its
        // staying unchosen can be put down to the button alone.
        sub->actions().at(0)->setEnabled(true);  // an entry that could be chosen
        release(sub, sub->actions().at(0), Qt::RightButton);
        EXPECT_TRUE(sub->isVisible()) << "the right button chose in the submenu";
        sub->close();
        release(m, ActionNamed(m, "mnuShow"), Qt::LeftButton);
    });
    EXPECT_EQ(clicked, (std::vector<std::string>{"mnuShow closed"}));

    clicked.clear();
    Popup(TPM_RIGHTALIGN | TPM_RIGHTBUTTON, [&](QMenu* m) { release(m, ActionNamed(m, "mnuAbout"), Qt::RightButton); });
    EXPECT_EQ(clicked, (std::vector<std::string>{"mnuAbout closed"}));
}

TEST_F(FormsTest, MessageBoxesGoThroughTheHandlerWithTheApplicationTitleByDefault) {
    SetAppTitle("AppName");
    std::vector<MessageBoxCall> calls;
    SetMessageBoxHandler([&](const MessageBoxCall& c) { calls.push_back(c); });
    MsgBox("One");
    MsgBox("Two", "Own Title");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "One");
    EXPECT_EQ(calls[0].title, "AppName");
    EXPECT_EQ(calls[1].title, "Own Title");
    // Setting a handler returns the one it replaces, so the result here must be the recorder
    // above. With null in place the next MsgBox shows a real box.
    EXPECT_TRUE(static_cast<bool>(SetMessageBoxHandler(nullptr)));

    // The real box: modal, OK only, no icon.
    bool seen = false;
    // MsgBox blocks while the box is open, so the checks are queued to run from within its modal
    // loop. The Return at their end presses OK and lets the call come back; the flag shows that
    // they really ran.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->text(), "Real");
        EXPECT_EQ(box->windowTitle(), "AppName");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        QTest::keyClick(box, Qt::Key_Return);
    });
    MsgBox("Real");
    EXPECT_TRUE(seen);
}

// ---- Close ----------------------------------------------------------------------

TEST_F(FormsTest, OperationsAfterCloseAreNoOpsAndGettersKeepTheirValues) {
    ShowActive();
    PictureBox* pic = form->AddPictureBox("pic", nullptr, 0, 0, 375, 375, 9);
    int moves = 0;
    pic->MouseMove = [&](int, int, int, int) { ++moves; };
    // These values are set while the form is open and are the ones the getters must still give
    // after Close, whatever the later calls ask for.
    txtA->SetText("kept");
    txtA->SetFocus();
    form->SetCaption("Before");
    form->SetHeight(1800);
    form->Close();
    EXPECT_TRUE(form->Closed());
    EXPECT_FALSE(form->Visible());

    form->Show();
    form->SetCaption("After");
    form->SetHeight(2750);
    txtA->SetText("changed");
    txtA->SetPasswordChar(u'*');
    txtB->SetFocus();
    cmdGo->SetCaption("&Other");
    cmdGo->SetVisible(false);
    cmdGo->SetEnabled(false);
    cmdGo->PerformClick();
    // A message posted to a closed form's picture box must not reach its handler. The events are
    // processed straight after, so a late delivery would still be counted in moves.
    PostWindowMessage(pic->hWnd(), 512, 0, 1);
    QCoreApplication::processEvents();
    QTest::keyClick(txtA->widget(), 'x');
    EXPECT_FALSE(form->Visible());
    EXPECT_EQ(form->Caption(), "Before");
    EXPECT_EQ(form->Height(), 1800);
    EXPECT_EQ(txtA->Text(), "kept");
    EXPECT_EQ(txtA->PasswordChar(), 0);
    EXPECT_EQ(form->ActiveControl(), txtA);
    EXPECT_EQ(gotFocus["txtB"], 0);
    EXPECT_EQ(cmdGo->Caption(), "&Go");
    EXPECT_TRUE(cmdGo->Visible());
    EXPECT_TRUE(cmdGo->Enabled());
    EXPECT_EQ(clicks["cmdGo"], 0);
    EXPECT_EQ(moves, 0);
    // The 'x' sent to the closed form's field must raise neither KeyPress nor KeyUp, besides
    // leaving the text as it was.
    EXPECT_TRUE(Drain().empty());
    form.reset();  // destroying a closed form is safe
}

TEST_F(FormsTest, MessageLoopRunsUntilTheLastFormCloses) {
    Form second("frmSecond", 1000, 1000);
    ShowActive();
    second.Show();
    // The two forms close one after the other. The loop has to outlive the first closing, or the
    // second timer would not run and the form would still be open after RunMessageLoop returns.
    QTimer::singleShot(0, [&] { second.Close(); });
    QTimer::singleShot(10, [&] {
        EXPECT_TRUE(second.Closed());
        EXPECT_FALSE(form->Closed());
        form->Close();
    });
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_TRUE(form->Closed());
    EXPECT_EQ(RunMessageLoop(), 0) << "no open form: returns at once";
}

// ---- Pictures, colours, text ----------------------------------------------------

TEST_F(FormsTest, PicturesHaveUniqueHandlesAndTheIconCanBeCleared) {
    QTemporaryDir dir;
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // A black diagonal on a transparent ground gives the picture both opaque and clear pixels, so
    // the cursor made from it must have a mask.
    for (int i = 0; i < 32; ++i) img.setPixel(i, i, 0xFF000000u);
    const QString png = dir.filePath("hand.png");
    ASSERT_TRUE(img.save(png));
    Picture icon = Picture::FromIconResource(png.toStdString());
    Picture cursor = Picture::FromCursorResource(png.toStdString(), 12, 9);
    ASSERT_FALSE(icon.IsNull());
    ASSERT_FALSE(cursor.IsNull());
    EXPECT_NE(icon.Handle(), cursor.Handle());
    // A handle leads back to its picture. Zero stands for no picture, and a file that cannot be
    // found gives a null picture as well.
    EXPECT_EQ(PictureFromHandle(cursor.Handle()).Handle(), cursor.Handle());
    EXPECT_TRUE(PictureFromHandle(0).IsNull());
    EXPECT_TRUE(Picture::FromIconResource(dir.filePath("missing.xpm").toStdString()).IsNull());
    EXPECT_EQ(cursor.ToCursor().hotSpot(), QPoint(12, 9));
    EXPECT_FALSE(cursor.ToCursor().pixmap().mask().isNull());

    // A monochrome pair: the shape and its mask beside it.
    QImage shape(32, 32, QImage::Format_Mono), mask(32, 32, QImage::Format_Mono);
    // Index 1 is black: a set bit in the XBM file.
    shape.setColorTable({0xFFFFFFFFu, 0xFF000000u});
    mask.setColorTable({0xFFFFFFFFu, 0xFF000000u});
    // Index 0 everywhere means white in the shape and transparent in the mask; the loop then opens
    // eight pixels of the top row and alternates white and black in them.
    shape.fill(0);
    mask.fill(0);
    for (int i = 0; i < 8; ++i) {
        mask.setPixel(i, 0, 1);  // opaque: the first eight pixels of the top row
        shape.setPixel(i, 0, i % 2);
    }
    ASSERT_TRUE(shape.save(dir.filePath("hand.xbm"), "XBM"));
    // Saved under the shape's name with "_mask" added. The call below names just the shape, so the
    // mask has to be found beside it.
    ASSERT_TRUE(mask.save(dir.filePath("hand_mask.xbm"), "XBM"));
    Picture pair = Picture::FromCursorResource(dir.filePath("hand.xbm").toStdString(), 12, 9);
    ASSERT_FALSE(pair.IsNull());
    const QImage pairImage = pair.ToCursor().pixmap().toImage();
    // Pixels 0 and 1 lie under the mask and are opaque but differ in colour. Pixel 8 is the first
    // one past it and (5, 5) is on another row, so both must be transparent.
    EXPECT_EQ(qAlpha(pairImage.pixel(1, 0)), 255);
    EXPECT_EQ(qAlpha(pairImage.pixel(0, 0)), 255);
    EXPECT_NE(pairImage.pixel(0, 0), pairImage.pixel(1, 0));
    EXPECT_EQ(qAlpha(pairImage.pixel(8, 0)), 0);
    EXPECT_EQ(qAlpha(pairImage.pixel(5, 5)), 0);

    form->SetIcon(icon);
    EXPECT_EQ(form->Icon().Handle(), icon.Handle());
    EXPECT_FALSE(form->widget()->windowIcon().isNull());
    // An empty picture takes the icon away, and the form's handle reads 0 again.
    form->SetIcon(Picture());
    EXPECT_EQ(form->Icon().Handle(), 0u);

    cmdGo->SetMouseIcon(cursor);
    // The picture takes effect as the cursor with the custom pointer, hot spot included. Going
    // back to the default pointer removes the widget's own cursor, so it inherits its parent's
    // again.
    cmdGo->SetMousePointer(vbCustom);
    EXPECT_EQ(cmdGo->widget()->cursor().hotSpot(), QPoint(12, 9));
    EXPECT_EQ(cmdGo->MouseIcon().Handle(), cursor.Handle());
    cmdGo->SetMousePointer(vbDefault);
    EXPECT_FALSE(cmdGo->widget()->testAttribute(Qt::WA_SetCursor));
}

TEST_F(FormsTest, ColoursResolveSystemIndexesAndDirectValues) {
    const QPalette pal = QGuiApplication::palette();
    // Packs a QColor the way ResolveColour returns it, with red in the low byte and blue in the
    // third. Comparing with QColor's own rgb() would swap the two.
    auto bgr = [](QColor c) {
        return std::uint32_t(c.red()) | std::uint32_t(c.green()) << 8 | std::uint32_t(c.blue()) << 16;
    };
    EXPECT_EQ(ResolveColour(SystemColour(COLOR_BTNFACE)), bgr(pal.color(QPalette::Button)));
    EXPECT_EQ(ResolveColour(SystemColour(COLOR_BTNTEXT)), bgr(pal.color(QPalette::ButtonText)));
    EXPECT_EQ(ResolveColour(SystemColour(COLOR_INFOBK)), bgr(pal.color(QPalette::ToolTipBase)));
    EXPECT_EQ(ResolveColour(SystemColour(COLOR_INACTIVECAPTION)), 0x808080u);
    EXPECT_EQ(ResolveColour(0x00FFC0C0), 0x00FFC0C0u);

    ShowActive();
    cmdGo->SetBackColor(0x00FFC0C0);  // light blue
    const QImage shot = cmdGo->widget()->grab().toImage();
    // Read near the left edge, away from the centred caption. 0x00FFC0C0 has 0xFF for blue and
    // 0xC0 for green and red, hence 192, 192, 255.
    EXPECT_EQ(shot.pixelColor(5, shot.height() / 2), QColor(192, 192, 255));
}

TEST(FormsText, LenCountsWhatTheFieldCounts) {
    // Len takes UTF-8 but counts UTF-16 units, as the field's selection does: these three letters
    // are six bytes and count as 3.
    EXPECT_EQ(Len("äöü"), 3);
    EXPECT_EQ(Len(""), 0);
    EXPECT_EQ(Len("a\xF0\x9F\x98\x80"), 3);  // a character outside the BMP is two units
}

// ---- Accessibility ----------------------------------------------------------------

TEST_F(FormsTest, ControlsExposeNamesAndStatesToAccessibility) {
    ShowActive();
    txtA->SetText("secret");
    txtA->SetPasswordChar(u'*');
    txtA->SetFocus();
    cmdOther->SetEnabled(false);
    cmdIn->SetVisible(false);
    auto iface = [](Control* c) { return QAccessible::queryAccessibleInterface(c->widget()); };
    ASSERT_NE(iface(cmdGo), nullptr);
    // The name comes from the caption "&Go" without its access-key mark.
    EXPECT_EQ(iface(cmdGo)->text(QAccessible::Name), "Go");
    // A field has no code name for a screen reader, only the one it is given.
    EXPECT_EQ(iface(txtA)->text(QAccessible::Name), "");
    txtA->SetAccessibleName("Password");
    EXPECT_EQ(iface(txtA)->text(QAccessible::Name), "Password");
    // The form is a frame with its title.
    form->SetCaption("Title");
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form->widget());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Title");
    // Its title bar, which the form draws, is a title bar reading the caption.
    form->SetCaption("Fish && &Chips");
    std::vector<std::string> titleBars;
    // The title bar is looked up by role because its position among the window's children is not
    // fixed by anything here. Collecting all matches also checks that there is just one.
    for (int i = 0; i < window->childCount(); ++i)
        if (window->child(i)->role() == QAccessible::TitleBar)
            titleBars.push_back(window->child(i)->text(QAccessible::Name).toStdString());
    // A window title has no access keys, so its ampersands are read out as written, unlike those
    // in a button's caption.
    EXPECT_EQ(titleBars, std::vector<std::string>{"Fish && &Chips"});
    EXPECT_EQ(window->text(QAccessible::Name), "Fish && &Chips");
    // Six masks for the six letters of "secret": a screen reader learns the length but not the
    // text.
    EXPECT_EQ(iface(txtA)->text(QAccessible::Value), "******");
    EXPECT_TRUE(iface(txtA)->state().focused);
    EXPECT_FALSE(iface(cmdGo)->state().focused);
    EXPECT_TRUE(iface(cmdOther)->state().disabled);
    EXPECT_FALSE(iface(cmdGo)->state().disabled);
    EXPECT_TRUE(iface(cmdIn)->state().invisible);
    EXPECT_FALSE(iface(cmdGo)->state().invisible);
}

}  // namespace

// Work put off until a form's first frame: run from the loop once the form
// has painted, never before, and once; a form that never shows has it run
// after the bound all the same.
namespace {
// Counts the paint events of the widget it is installed on. The filter sees each event before the
// widget does and returns false, so the widget still paints as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

TEST_F(FormsTest, WorkAfterTheFirstPaintWaitsForItRunsOnceAndHasABound) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        auto f = std::make_unique<Form>("frmPaint", 2000, 1000);
        PaintCounter counter;
        f->widget()->installEventFilter(&counter);
        // Starts at -1 so that a run with no paint before it, which stores 0, can be told from no
        // run at all.
        int runs = 0, paintsThen = -1;
        // The last argument is the bound in milliseconds. For the shown form it is 10000, beyond
        // the 5000 waited below, so a run seen in time must come from the paint. The form that
        // stays hidden has nothing but its bound of 100 to start the work.
        AfterFirstPaint(
            *f,
            [&] {
                ++runs;
                paintsThen = counter.paints;
            },
            shown ? 10000 : 100);
        EXPECT_EQ(runs, 0) << "ran before the loop";
        if (shown) f->Show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 5000));
        if (shown) {
            EXPECT_GE(paintsThen, 1) << "ran before the form painted";
        } else {
            EXPECT_EQ(paintsThen, 0);
        }
        // Painted again, and past the bound: nothing more.
        f->widget()->update();
        // This wait is meant to run out: 200 milliseconds of event processing in which a second
        // run would show itself.
        EXPECT_FALSE(QTest::qWaitFor([&] { return runs > 1; }, 200)) << "ran again";
    }
}
