// The settings-dialog protocol on a tiny dialog: a close without OK gives every control its
// state back (and runs the change handling again), OK keeps the edits, a nested window's
// re-activation does not take a second snapshot, and the dialog is centred over the main
// window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "app/dialog_test_support.h"
#include "kit/settings_dialog.h"

namespace kv {
namespace {

using test::whenActive;

// A window system activates the window below a closed modal box again; the offscreen
// platform leaves that to the program.
void giveActivationBack(QWidget* window) {
    window->activateWindow();
}

// A settings dialog with one control of each kind the protocol saves, and an OK button
// that, like the time dialog's, can refuse after setting Accepted.
class TinyDialog : public SettingsDialog {
public:
    TinyDialog() {
        setFixedSize(300, 200);
        edit = new QLineEdit(QStringLiteral("start"), this);
        check = new QCheckBox(QStringLiteral("check"), this);
        combo = new QComboBox(this);
        combo->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        radioA = new QRadioButton(QStringLiteral("A"), this);
        radioB = new QRadioButton(QStringLiteral("B"), this);
        radioA->setChecked(true);
        scroll = new QScrollBar(Qt::Horizontal, this);
        scroll->setRange(1, 500);
        scroll->setValue(10);
        spin = new QSpinBox(this);
        spin->setValue(5);
        ok = new QPushButton(QStringLiteral("OK"), this);
        cancel = new QPushButton(QStringLiteral("Cancel"), this);
        // A derived value kept outside the controls, as the images-per-second dialog keeps
        // its output count: it follows the edit's change handling.
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            ++textChanges;
            derivedLength = static_cast<int>(text.size());
        });
        connect(ok, &QPushButton::clicked, this, [this] {
            setAccepted(true);
            if (refuseOk) {
                // The refusal's message box takes the activation away and gives it back.
                QDialog box(this);
                whenActive(&box, [&box] { box.close(); });
                box.exec();
                giveActivationBack(this);
                return;
            }
            close();
        });
        connect(cancel, &QPushButton::clicked, this, [this] {
            setAccepted(false);
            close();
        });
    }

    // Edits every saved control away from its state at opening.
    void editEverything() {
        edit->setText(QStringLiteral("typed"));
        check->setChecked(true);
        combo->setCurrentIndex(2);
        radioB->setChecked(true);
        scroll->setValue(250);
        spin->setValue(42);
        extra = 7;
    }

    bool radioAChecked() const { return radioA->isChecked(); }
    void setAcceptedForTest(bool on) { setAccepted(on); }

    QLineEdit* edit;
    QCheckBox* check;
    QComboBox* combo;
    QRadioButton* radioA;
    QRadioButton* radioB;
    QScrollBar* scroll;
    QSpinBox* spin;
    QPushButton* ok;
    QPushButton* cancel;
    int textChanges = 0;
    int derivedLength = 5;
    bool refuseOk = false;
    int extra = 0; // state outside the standard controls
    int extraSaves = 0;

protected:
    void saveExtraState() override {
        ++extraSaves;
        m_savedExtra = extra;
    }
    void restoreExtraState() override { extra = m_savedExtra; }

private:
    int m_savedExtra = 0;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_main.setGeometry(100, 80, 900, 600);
        m_main.show();
    }
    QWidget m_main;
    TinyDialog m_dialog;
};

void expectOpeningState(const TinyDialog& d) {
    EXPECT_EQ(d.edit->text(), QStringLiteral("start"));
    EXPECT_FALSE(d.check->isChecked());
    EXPECT_EQ(d.combo->currentIndex(), 0);
    EXPECT_TRUE(d.radioAChecked());
    EXPECT_EQ(d.scroll->value(), 10);
    EXPECT_EQ(d.spin->value(), 5);
    EXPECT_EQ(d.extra, 0);
}

TEST_F(SettingsDialogTest, EveryWayOfLeavingWithoutOkRestoresTheControls) {
    const std::vector<std::pair<const char*, std::function<void(TinyDialog&)>>> leaves = {
        {"Cancel", [](TinyDialog& d) { QTest::mouseClick(d.cancel, Qt::LeftButton); }},
        {"Escape", [](TinyDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"reject", [](TinyDialog& d) { d.reject(); }},
    };
    for (const auto& [name, leave] : leaves) {
        SCOPED_TRACE(name);
        m_dialog.textChanges = 0;
        whenActive(&m_dialog, [this, leave = leave] {
            m_dialog.editEverything();
            EXPECT_EQ(m_dialog.derivedLength, 5);
            leave(m_dialog);
        });
        EXPECT_FALSE(m_dialog.showCentred(&m_main));
        expectOpeningState(m_dialog);
        // Restoring the text ran the change handling again, so the derived value is back.
        EXPECT_EQ(m_dialog.textChanges, 2);
        EXPECT_EQ(m_dialog.derivedLength, 5);
        EXPECT_FALSE(m_dialog.Snapshotted());
    }
}

TEST_F(SettingsDialogTest, OkKeepsTheEditsAndTheNextShowingSnapshotsThem) {
    whenActive(&m_dialog, [this] {
        m_dialog.editEverything();
        QTest::mouseClick(m_dialog.ok, Qt::LeftButton);
    });
    EXPECT_TRUE(m_dialog.showCentred(&m_main));
    EXPECT_TRUE(m_dialog.Accepted());
    EXPECT_EQ(m_dialog.edit->text(), QStringLiteral("typed"));
    EXPECT_TRUE(m_dialog.radioB->isChecked());
    EXPECT_EQ(m_dialog.scroll->value(), 250);
    EXPECT_EQ(m_dialog.extra, 7);
    EXPECT_FALSE(m_dialog.Snapshotted());

    // A second showing starts from the kept values: Cancel returns to them, not to the
    // first showing's.
    whenActive(&m_dialog, [this] {
        EXPECT_FALSE(m_dialog.Accepted());
        m_dialog.edit->setText(QStringLiteral("again"));
        m_dialog.spin->setValue(1);
        m_dialog.extra = 3;
        QTest::mouseClick(m_dialog.cancel, Qt::LeftButton);
    });
    EXPECT_FALSE(m_dialog.showCentred(&m_main));
    EXPECT_EQ(m_dialog.edit->text(), QStringLiteral("typed"));
    EXPECT_EQ(m_dialog.spin->value(), 42);
    EXPECT_EQ(m_dialog.extra, 7);
    EXPECT_EQ(m_dialog.extraSaves, 2);
}

TEST_F(SettingsDialogTest, AcceptCountsAsOk) {
    whenActive(&m_dialog, [this] {
        m_dialog.edit->setText(QStringLiteral("accepted"));
        m_dialog.accept();
    });
    EXPECT_TRUE(m_dialog.showCentred(&m_main));
    EXPECT_EQ(m_dialog.edit->text(), QStringLiteral("accepted"));
}

TEST_F(SettingsDialogTest, ANestedWindowsReactivationTakesNoSecondSnapshot) {
    int activations = 0;
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::WindowActivate) ++*count;
            return false;
        }
    } counter(&activations);
    m_dialog.installEventFilter(&counter);

    whenActive(&m_dialog, [this] {
        m_dialog.edit->setText(QStringLiteral("before box"));
        m_dialog.check->setChecked(true);
        QDialog box(&m_dialog);
        whenActive(&box, [&box] { box.close(); });
        box.exec();
        giveActivationBack(&m_dialog);
        // Back in the dialog once it is active again; the edits made before the box must
        // not have become the saved state.
        whenActive(&m_dialog, [this] {
            m_dialog.edit->setText(QStringLiteral("after box"));
            QTest::mouseClick(m_dialog.cancel, Qt::LeftButton);
        });
    });
    EXPECT_FALSE(m_dialog.showCentred(&m_main));
    m_dialog.removeEventFilter(&counter);
    ASSERT_GE(activations, 2) << "the nested window did not re-activate the dialog";
    EXPECT_EQ(m_dialog.extraSaves, 1);
    expectOpeningState(m_dialog);
}

TEST_F(SettingsDialogTest, ARefusedOkDoesNotCountWhenTheDialogIsLeftOtherwise) {
    m_dialog.refuseOk = true;
    whenActive(&m_dialog, [this] {
        m_dialog.edit->setText(QStringLiteral("refused"));
        QTest::mouseClick(m_dialog.ok, Qt::LeftButton);
        whenActive(&m_dialog, [this] { QTest::keyClick(&m_dialog, Qt::Key_Escape); });
    });
    EXPECT_FALSE(m_dialog.showCentred(&m_main));
    EXPECT_EQ(m_dialog.edit->text(), QStringLiteral("start"));
}

TEST_F(SettingsDialogTest, TheTitleBarCloseAfterARefusedOkRestores) {
    // Without a message box between (its re-activation would also clear Accepted): the
    // window system's close request alone must count as a refusal.
    whenActive(&m_dialog, [this] {
        m_dialog.edit->setText(QStringLiteral("typed"));
        m_dialog.setAcceptedForTest(true);
        // What the title bar's close button does: the window system asks the window to
        // close, with a spontaneous close event.
        QCloseEvent close;
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::instance()->notify(&m_dialog, &close);
    });
    EXPECT_FALSE(m_dialog.showCentred(&m_main));
    EXPECT_EQ(m_dialog.edit->text(), QStringLiteral("start"));
}

TEST_F(SettingsDialogTest, IsCentredOverTheMainWindowsOuterFrame) {
    QPoint shownAt;
    whenActive(&m_dialog, [&] {
        shownAt = m_dialog.frameGeometry().topLeft();
        m_dialog.reject();
    });
    m_dialog.showCentred(&m_main);
    const QRect main = m_main.frameGeometry();
    const QSize own = m_dialog.frameGeometry().size();
    EXPECT_EQ(shownAt.x(), main.left() + main.width() / 2 - own.width() / 2);
    EXPECT_EQ(shownAt.y(), main.top() + main.height() / 2 - own.height() / 2);
}

} // namespace
} // namespace kv
