// The masked line edit against Qt's own line edit in Password echo mode,
// masking with the same character: the same editing, the same picture, and
// only the masks it shows laid out.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleHints>
#include <QTest>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/MaskedLineEdit.h"

using forms::detail::MaskedLineEdit;

namespace {

// Qt's password field, masking with "*" at once.
class StarStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

struct State {
    QString text;
    int cursor;
    int selStart;
    int selLength;
    bool operator==(const State&) const = default;
};

std::ostream& operator<<(std::ostream& os, const State& s) {
    return os << '"' << s.text.toStdString() << "\" cursor " << s.cursor << " selection " << s.selStart << "+"
              << s.selLength;
}

State StateOf(const QLineEdit* e) {
    return {e->text(), e->cursorPosition(), e->selectionStart(), static_cast<int>(e->selectedText().size())};
}

// The field and Qt's password field side by side, both 215 pixels wide (a
// field of 3220 twips).
class MaskedLineEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(500, 100);
        field = new MaskedLineEdit(window.get());
        field->setGeometry(5, 5, 215, 25);
        field->setMask(u'*');
        reference = new QLineEdit(window.get());
        reference->setGeometry(5, 50, 215, 25);
        reference->setStyle(&star);
        reference->setEchoMode(QLineEdit::Password);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override { window.reset(); }

    void Both(const std::function<void(QLineEdit*)>& act) {
        act(field);
        act(reference);
    }
    static QImage Picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    StarStyle star;
    std::unique_ptr<QWidget> window;
    MaskedLineEdit* field = nullptr;
    QLineEdit* reference = nullptr;
};

// The characters at an address of this process, read as any reader of its
// memory reads them (the buffer there may have been freed).  Read into a
// buffer that is no allocation of its own, which could take the freed place.
QString CharsAt(const QChar* at, int n) {
    static char16_t chars[4096];
    const int fd = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0 || n > 4096) return QString();
    const auto bytes = static_cast<ssize_t>(n * sizeof(QChar));
    const bool read = ::pread(fd, chars, bytes, reinterpret_cast<off_t>(at)) == bytes;
    ::close(fd);
    return read ? QString(reinterpret_cast<const QChar*>(chars), n) : QString();
}

// The text the field lets go of is overwritten where it lay: when a key
// changes it, when a new text replaces it (Qt holds the old one a moment
// longer), when it is cleared.  (What a field that goes leaves behind is
// not looked at: its place reads as zeros here even when nothing wipes it,
// so a look could not tell.)
TEST(MaskedLineEditMemory, TheTextItLetsGoIsOverwrittenWhereItLay) {
    // Long enough that the freed buffer is not at once taken for something else.
    QString secret;
    while (secret.size() < 300) secret += QStringLiteral("hunter2secret");
    enum Act { Key, KeyAtTheFront, NewText, Clear };
    for (Act act : {Key, KeyAtTheFront, NewText, Clear}) {
        SCOPED_TRACE(act);
        QWidget window;
        auto* edit = new MaskedLineEdit(&window);
        edit->setMask(u'*');
        window.show();
        edit->setFocus();
        QTest::keyClicks(edit, secret);
        ASSERT_EQ(edit->text(), secret);
        const QChar* at = edit->text().constData();
        ASSERT_EQ(CharsAt(at, static_cast<int>(secret.size())), secret) << "this test cannot read the buffer";
        switch (act) {
        case Key: QTest::keyClick(edit, 'x'); break;
        // The buffer of a text with a key typed at its front, let go on the
        // next key, is the one looked at: Qt 6.4 makes it with room at its
        // front, which its wipe must not overrun (the heap would be
        // corrupt), and Qt 6.8 may give the first buffer's place to the text
        // in use.
        case KeyAtTheFront:
            QTest::keyClick(edit, Qt::Key_Home);
            QTest::keyClick(edit, 'x');
            at = edit->text().constData();
            QTest::keyClick(edit, 'y');
            break;
        case NewText: edit->setText(QStringLiteral("another")); break;
        case Clear: edit->clear(); break;
        }
        // Qt's hold on a replaced text ends once its change is done.
        if (act == NewText) QCoreApplication::processEvents();
        EXPECT_FALSE(CharsAt(at, static_cast<int>(secret.size())).contains(QStringLiteral("hunter2secrethunter2")))
            << "the old text is still in memory";
    }
}

// What the wiping rests on, checked of Qt's own QLineEdit and QString (see
// MaskedLineEdit.h): the text is handed out shared, a change copies it when
// shared and leaves the old characters alone, and once the change is over
// Qt holds no reference to the old buffer.
TEST(MaskedLineEditMemory, QtSharesTheTextItKeepsAndCopiesItOnEveryChange) {
    enum Act { Key, NewText, Clear };
    for (Act act : {Key, NewText, Clear}) {
        SCOPED_TRACE(act);
        QWidget window;
        auto* edit = new QLineEdit(&window);
        window.show();
        edit->setFocus();
        // Typed, so that the buffer is the line edit's own and nobody else's.
        QTest::keyClicks(edit, "abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
        const QString first = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
        QString held = edit->text();
        EXPECT_EQ(edit->text().constData(), held.constData()) << "text() no longer shares the buffer it keeps";
        ASSERT_TRUE(held.data_ptr().isMutable());
        EXPECT_EQ(held.data_ptr().d_ptr()->ref_.loadRelaxed(), 2)
            << "the field and its line edit are not the two readers";
        const QChar* old = held.constData();
        switch (act) {
        case Key: QTest::keyClick(edit, 'x'); break;
        case NewText: edit->setText(QStringLiteral("another")); break;
        case Clear: edit->clear(); break;
        }
        EXPECT_NE(edit->text().constData(), old) << "the text was changed in the buffer it shared";
        EXPECT_EQ(held, first) << "the change wrote into the shared buffer";
        QCoreApplication::processEvents();
        EXPECT_TRUE(held.isDetached()) << "Qt still holds the old buffer once its change is over";
    }
}

struct Keys {
    Qt::Key key;
    Qt::KeyboardModifiers mods = Qt::NoModifier;
};

TEST_F(MaskedLineEditTest, EditingKeysActAsInQtsPasswordField) {
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    struct Case {
        const char* name;
        int cursor;               // in "abcdef"
        int selStart, selLength;  // selLength 0: none
        std::vector<Keys> keys;
    };
    const Case cases[] = {
        {"left, right", 3, 0, 0, {{Qt::Key_Left}, {Qt::Key_Left}, {Qt::Key_Right}}},
        {"left at the start", 0, 0, 0, {{Qt::Key_Left}}},
        {"right at the end", 6, 0, 0, {{Qt::Key_Right}}},
        {"shift+left twice", 4, 0, 0, {{Qt::Key_Left, shift}, {Qt::Key_Left, shift}}},
        {"shift+right back over the anchor",
         4,
         0,
         0,
         {{Qt::Key_Left, shift}, {Qt::Key_Right, shift}, {Qt::Key_Right, shift}}},
        {"right ends a selection", 2, 2, 3, {{Qt::Key_Right}}},
        {"left ends a selection", 2, 2, 3, {{Qt::Key_Left}}},
        {"home, end", 3, 0, 0, {{Qt::Key_Home}, {Qt::Key_End}}},
        {"shift+home", 3, 0, 0, {{Qt::Key_Home, shift}}},
        {"delete", 2, 0, 0, {{Qt::Key_Delete}}},
        {"delete at the end", 6, 0, 0, {{Qt::Key_Delete}}},
        {"delete a selection", 0, 1, 3, {{Qt::Key_Delete}}},
        {"backspace", 3, 0, 0, {{Qt::Key_Backspace}, {Qt::Key_Backspace}}},
        {"ctrl+backspace", 4, 0, 0, {{Qt::Key_Backspace, ctrl}}},
        {"ctrl+delete", 2, 0, 0, {{Qt::Key_Delete, ctrl}}},
        {"ctrl+left, ctrl+shift+right", 3, 0, 0, {{Qt::Key_Left, ctrl}, {Qt::Key_Right, ctrl | shift}}},
        {"select all, then type", 3, 0, 0, {{Qt::Key_A, ctrl}, {Qt::Key_X}}},
        {"type in the middle", 3, 0, 0, {{Qt::Key_X}, {Qt::Key_Y}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Both([&](QLineEdit* e) {
            e->setText("abcdef");
            e->setCursorPosition(c.cursor);
            if (c.selLength) e->setSelection(c.selStart, c.selLength);
            for (const Keys& k : c.keys) {
                if (k.key == Qt::Key_X || k.key == Qt::Key_Y)
                    QTest::keyClick(e, k.key == Qt::Key_X ? 'x' : 'y', k.mods);
                else
                    QTest::keyClick(e, k.key, k.mods);
            }
        });
        EXPECT_EQ(StateOf(field), StateOf(reference));
    }
}

TEST_F(MaskedLineEditTest, CaretKeysStepOverASurrogatePairWhole) {
    field->setText(
        QString::fromUtf8("a\xF0\x9F\x98\x80"
                          "b"));  // a, U+1F600 (two units), b
    field->end(false);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 3);
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ(field->cursorPosition(), 1);
    QTest::keyClick(field, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(field->selectedText().size(), 2);
    QTest::keyClick(field, Qt::Key_Left);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "ab");
}

TEST_F(MaskedLineEditTest, DrawsWhatQtsPasswordFieldDrawsWhileScrolling) {
    // Neither has the focus: no focus frame, no caret.
    Both([](QLineEdit* e) {
        e->setFocusPolicy(Qt::NoFocus);
        e->clearFocus();
    });
    const QString longText(200, u'p');
    struct Step {
        const char* name;
        std::function<void(QLineEdit*)> act;
    };
    const Step steps[] = {
        {"empty", [](QLineEdit* e) { e->setText(""); }},
        {"short", [](QLineEdit* e) { e->setText("abc"); }},
        {"long, caret at the start",
         [&](QLineEdit* e) {
             e->setText(longText);
             e->setCursorPosition(0);
         }},
        {"long, caret at the end", [](QLineEdit* e) { e->end(false); }},
        {"caret back into the middle", [](QLineEdit* e) { e->setCursorPosition(100); }},
        {"back to the end, some deleted",
         [](QLineEdit* e) {
             e->end(false);
             e->backspace();
             e->backspace();
         }},
        {"home", [](QLineEdit* e) { e->home(false); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Both(s.act);
        EXPECT_EQ(StateOf(field), StateOf(reference));
        EXPECT_EQ(Picture(field), Picture(reference));
    }
}

TEST_F(MaskedLineEditTest, LaysOutOnlyTheMasksItShows) {
    field->setText(QString(10000, u'x'));
    field->end(false);
    const int fits = 215 / QFontMetrics(field->font()).horizontalAdvance(u'*');
    const QString shown = field->shownText();
    EXPECT_GE(shown.size(), fits - 2);
    EXPECT_LE(shown.size(), fits + 2);
    EXPECT_EQ(shown, QString(shown.size(), u'*'));
    // The last mask shown is the last character: a click just left of the
    // right edge lands at the end, one at the left edge far from the start.
    EXPECT_EQ(field->positionAt(field->maskRect(10000).left()), 10000);
    EXPECT_GT(field->positionAt(field->maskRect(10000 - fits + 3).left()), 10000 - fits);
}

TEST_F(MaskedLineEditTest, MouseClicksDragsAndDoubleClicksFollowTheMasks) {
    field->setText(QString(200, u'q'));
    field->end(false);
    QTest::qWait(0);
    field->grab();  // painted scrolled to the end
    auto at = [&](int position) { return QPoint(field->maskRect(position).left(), field->height() / 2); };

    QTest::mouseClick(field, Qt::LeftButton, {}, at(190));
    EXPECT_EQ(StateOf(field), (State{QString(200, u'q'), 190, -1, 0}));

    QTest::mousePress(field, Qt::LeftButton, {}, at(185));
    QTest::mouseMove(field, at(195));
    QMouseEvent move(QEvent::MouseMove, QPointF(at(195)), field->mapToGlobal(QPointF(at(195))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QTest::mouseRelease(field, Qt::LeftButton, {}, at(195));
    EXPECT_EQ(StateOf(field), (State{QString(200, u'q'), 195, 185, 10}));

    QTest::mouseClick(field, Qt::LeftButton, Qt::ShiftModifier, at(188));
    EXPECT_EQ(field->selectionStart(), 185);
    EXPECT_EQ(field->selectedText().size(), 3);

    QTest::mouseDClick(field, Qt::LeftButton, {}, at(190));
    EXPECT_EQ(field->selectedText().size(), 200);
}

TEST_F(MaskedLineEditTest, CopyAndCutLeaveTheClipboardAlonePasteInserts) {
    QGuiApplication::clipboard()->setText("before");
    field->setText("secret");
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    EXPECT_EQ(field->text(), "");
    field->setText("ab");
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), "abeforeb");
}

TEST_F(MaskedLineEditTest, TheCaretShowsWhileFocused) {
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    QGuiApplication::styleHints()->setCursorFlashTime(0);  // a caret that does not blink
    field->setText("");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    reference->setFocus();
    ASSERT_FALSE(field->hasFocus());
    const QImage unfocused = Picture(field);
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    const QImage focused = Picture(field);
    const QRect caret = field->maskRect(0);
    const QColor text = field->palette().color(QPalette::Text);
    EXPECT_EQ(focused.pixelColor(caret.left(), caret.center().y()), text);
    EXPECT_NE(unfocused.pixelColor(caret.left(), caret.center().y()), text);
    QGuiApplication::styleHints()->setCursorFlashTime(flash);
}

TEST_F(MaskedLineEditTest, ScreenReadersGetMasksWhileMaskedAndTheTextWhileClear) {
    field->setText("abcd");
    auto iface = [&] { return QAccessible::queryAccessibleInterface(field); };
    ASSERT_NE(iface(), nullptr);
    EXPECT_EQ(iface()->text(QAccessible::Value), "****");
    ASSERT_NE(iface()->textInterface(), nullptr);
    EXPECT_EQ(iface()->textInterface()->text(0, 4), "****");
    EXPECT_EQ(iface()->textInterface()->characterCount(), 4);
    EXPECT_TRUE(iface()->state().passwordEdit);

    field->setMask(0);
    EXPECT_EQ(field->shownText(), "abcd");
    EXPECT_EQ(iface()->text(QAccessible::Value), "abcd");
    EXPECT_FALSE(iface()->state().passwordEdit);

    field->setMask(u'#');
    EXPECT_EQ(field->shownText(), "####");
    EXPECT_EQ(iface()->text(QAccessible::Value), "####");
}

}  // namespace
