// Every window and dialog with the fonts the program ships with: each label's, button's and
// list's text fits the rectangle it is drawn in, nothing is cut by its parent or the window
// edge, and no two visible controls overlap. One table of windows in the states that
// change texts (empty, a video loaded, the end of a job, each picture format, each
// question layout, the message boxes), the main window at its minimum, design and a larger
// size. And one look: the windows Qt makes itself (message boxes, the format list's popup,
// the file dialogs) and the About picture are as dark as the main window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <functional>
#include <vector>

#include "app/about_dialog.h"
#include "app/dialog_test_support.h"
#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "imaging/effects_dialog.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "kit/file_dialogs.h"
#include "kit/message_box.h"
#include "output/format_dialog.h"
#include "range/frames_dialog.h"
#include "range/position_bar_controller.h"
#include "range/time_dialog.h"
#include "support/test_support.h"
#include "support/ui_test_support.h"
#include "support/window_driver.h"

using namespace kv;

namespace {

std::string nameOf(const QWidget* w) {
    const QString name =
        w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
    const QLabel* l = qobject_cast<const QLabel*>(w);
    return (l ? name + " \"" + l->text() + "\"" : name).toStdString();
}

// The rectangle a control's text or face covers, in the control's own coordinates: for a
// label the painted text, for anything else the whole control.
QRect coveredRect(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w)) {
        if (l->text().isEmpty() || l->textFormat() == Qt::RichText) return {};
        // A label that wraps its words (a message box's) breaks its lines where it must.
        const int flags = int(l->alignment()) | (l->wordWrap() ? int(Qt::TextWordWrap) : 0);
        return l->fontMetrics().boundingRect(l->contentsRect(), flags, l->text());
    }
    return w->rect();
}

bool isControl(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w) && w->parentWidget() &&
        w->parentWidget()->inherits("kv::SpinArrows"))
        return false; // the two halves of a spin control
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QScrollBar*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const TDaxButton*>(w) || w->inherits("kv::SpinArrows");
}

bool isPartOf(const QWidget* inner, const QWidget* outer) {
    for (const QWidget* p = inner->parentWidget(); p; p = p->parentWidget())
        if (p == outer) return true;
    return false;
}

// Parts of a compound control (a list's edit, a scroll bar's buttons) are the control's.
bool insideCompound(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractButton*>(p) ||
            qobject_cast<const QScrollBar*>(p) || qobject_cast<const QLineEdit*>(p))
            return true;
    return false;
}

// The horizontal room the text of a control has, or -1 for a control without text.
int textRoom(const QWidget* w) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        return c->style()
            ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
            .width();
    }
    return -1;
}

// Checks one window as it stands; `allowed` lists pairs of object names that are meant to
// lie on each other.
void checkWindow(QWidget* window, const std::string& what,
                 const std::vector<std::pair<QString, QString>>& allowed = {}) {
    SCOPED_TRACE(what);
    std::vector<QWidget*> controls;
    const QRect windowRect = window->rect();
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || !isControl(w) || insideCompound(w, window)) continue;
        controls.push_back(w);
        const QFontMetrics fm = w->fontMetrics();
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(b->text()) + 8, b->width()) << nameOf(w);
            EXPECT_LE(fm.height(), b->height()) << nameOf(w);
        } else if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) {
            EXPECT_LE(w->sizeHint().width(), w->width()) << nameOf(w);
            EXPECT_LE(fm.height(), w->height()) << nameOf(w);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(g->title()) + 16, g->width()) << nameOf(w);
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            EXPECT_LE(fm.horizontalAdvance(c->currentText()), textRoom(c)) << nameOf(w);
        } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
            const QRect text = coveredRect(l);
            EXPECT_TRUE(l->rect().contains(text))
                << nameOf(w) << " text " << text.width() << "x" << text.height() << " in "
                << l->width() << "x" << l->height();
        }
        // Nothing is cut by its parent or by the window's edge.
        const QRect covered = coveredRect(w);
        if (covered.isEmpty()) continue;
        const QRect inParent = covered.translated(w->pos());
        EXPECT_TRUE(w->parentWidget()->rect().contains(inParent))
            << nameOf(w) << " leaves its parent";
        const QRect inWindow = QRect(w->mapTo(window, covered.topLeft()), covered.size());
        EXPECT_TRUE(windowRect.contains(inWindow)) << nameOf(w) << " leaves the window";
    }
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (isPartOf(a, b) || isPartOf(b, a)) continue;
            bool meant = false;
            for (const auto& [x, y] : allowed)
                meant |= (a->objectName() == x && b->objectName() == y) ||
                         (a->objectName() == y && b->objectName() == x);
            if (meant) continue;
            const QRect ra = coveredRect(a), rb = coveredRect(b);
            if (ra.isEmpty() || rb.isEmpty()) continue;
            const QRect wa(a->mapTo(window, ra.topLeft()), ra.size());
            const QRect wb(b->mapTo(window, rb.topLeft()), rb.size());
            EXPECT_FALSE(wa.intersects(wb)) << nameOf(a) << " overlaps " << nameOf(b);
        }
    }
}

struct Fixture {
    test::TempDir dir;
    test::TestSwitches switches;
    std::unique_ptr<TForm1> w;
    Fixture() {
        w = std::make_unique<TForm1>(StartupPaths{QString::fromStdString(dir.file("Documents")),
                                                  QString::fromStdString(dir.file("bin"))});
        w->show();
        QApplication::processEvents();
    }
};

// The play and pause buttons share one place; the pause button lies under the other.
const std::vector<std::pair<QString, QString>> kMainAllowed = {{"PLAY_BUTTON", "PAUSE_BUTTON"}};

TEST(TextFit, TheShippedFontsAreTheOnesMeasured) {
    // The measurements below hold for the fonts the program's packages install; a
    // different substitute would make them meaningless.
    Fixture f;
    for (QWidget* w : std::initializer_list<QWidget*>{
             drive(f.w).Label6(), drive(f.w).Label9(), drive(f.w).Form_size(),
             drive(f.w).Form_Format(), drive(f.w).Form_time()})
        EXPECT_EQ(QFontInfo(w->font()).family(), "Liberation Sans") << nameOf(w);
}

TEST(TextFit, MainWindowAtEverySizeAndState) {
    Fixture f;
    TForm1& w = *f.w;
    const QSize sizes[] = {w.minimumSize(), {903, 669}, {1400, 900}};
    for (const QSize size : sizes) {
        w.resize(size);
        QApplication::processEvents();
        checkWindow(&w, "empty", kMainAllowed);
    }
    w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(MessageBox::shownTexts().isEmpty());
    for (const QSize size : sizes) {
        w.resize(size);
        QApplication::processEvents();
        checkWindow(&w, "video loaded", kMainAllowed);
        drive(w).Label11()->show();
        for (double done : {0.0, 0.5, 1.0}) {
            w.positionBar().showJobProgress(done);
            checkWindow(&w, "job at " + std::to_string(done), kMainAllowed);
        }
        drive(w).Label11()->hide();
    }
}

TEST(TextFit, EveryDialog) {
    Fixture f;
    TForm1& w = *f.w;
    w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    ASSERT_TRUE(MessageBox::shownTexts().isEmpty());
    // A spin control's arrows sit on the right border of their field.
    const std::vector<std::pair<QString, QString>> spins = {
        {"IPS", "UpDown1"}, {"pic_width", "UpDown1"}, {"pic_height", "UpDown2"}};
    const auto look = [&](QWidget* dialog, const std::string& what,
                          const std::function<void()>& before = {}) {
        if (before) before();
        dialog->show();
        QApplication::processEvents();
        checkWindow(dialog, what, spins);
        dialog->hide();
    };
    look(drive(w).Form_size(), "Size");
    look(drive(w).Form_size(), "Size, user-defined",
         [&] { drive(w).Form_size()->RadioButton2->setChecked(true); });
    look(drive(w).Form_frames(), "Frames");
    look(drive(w).Form_time(), "TimeSet");
    look(drive(w).Form_Effects(), "Effects");
    look(drive(w).about_form(), "About");
    TForm_Format* format = drive(w).Form_Format();
    for (int i = 0; i < format->ComboBox1->count(); ++i) {
        const std::string name = "Format " + format->ComboBox1->itemText(i).toStdString();
        look(format, name, [&] {
            format->ComboBox1->setCurrentIndex(i);
            // Each option group lies inside the frame drawn around the upper part.
            for (QGroupBox* g : format->findChildren<QGroupBox*>()) {
                if (!g->isVisibleTo(format)) continue;
                EXPECT_TRUE(format->Bevel1->geometry().contains(g->geometry()))
                    << name << ": " << g->objectName().toStdString() << " runs over the frame";
            }
        });
    }
    const QString longName = QString(60, u'w') + ".jpg";
    for (int32_t layout : {Tsure_Form::kTwoButtons, Tsure_Form::kFourButtons}) {
        look(drive(w).Form_sure(), "overwrite question " + std::to_string(layout), [&] {
            drive(w).Form_sure()->answer().ButtonLayout = layout;
            drive(w).Form_sure()->answer().Question = Tsure_Form::questionFor("/tmp/" + longName);
        });
    }
}

// The message boxes as the program shows them, with the longest texts it puts in them.
TEST(TextFit, MessageBoxes) {
    Fixture f;
    f.switches.turnOff(test::TestSwitches::MessageBoxes);
    const QString texts[] = {
        TForm_time::kTimeErrorText +
            "\rThe end point 00:10:00 lies after the end of the video (00:04:00).",
        TForm_size::kSizeErrorText +
            "\rThe width is 640320 pixels; a picture can be at most 32767 pixels wide.",
        "Cannot open this address:\rhttps://www.orvalle.example/kestrova/",
        "Please set how many images to take per second.\rThe Images Per Second field is empty.",
    };
    for (const QString& text : texts) {
        test::whenModalActive([&](QWidget* modal) {
            checkWindow(modal, text.toStdString());
            modal->close();
        });
        MessageBox::information(f.w.get(), text);
    }
}

// One look: what Qt draws for the program is drawn in the main window's colours and style.
TEST(Look, EveryWindowIsAsDarkAsTheMainWindow) {
    Fixture f;
    TForm1& w = *f.w;
    const QColor window = w.palette().color(QPalette::Window);
    const QColor text = w.palette().color(QPalette::WindowText);
    ASSERT_LT(window.lightness(), 100);
    const QString style = w.style()->name();
    const auto sameLook = [&](QWidget* other, const std::string& what) {
        SCOPED_TRACE(what);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->palette().color(QPalette::Window), window);
        EXPECT_EQ(other->palette().color(QPalette::WindowText), text);
        EXPECT_EQ(other->style()->name(), style);
    };

    // The message boxes, both kinds.
    f.switches.turnOff(test::TestSwitches::MessageBoxes);
    test::whenModalActive([&](QWidget* modal) {
        sameLook(qobject_cast<QMessageBox*>(modal), "Time Error box");
        modal->close();
    });
    MessageBox::information(&w, TForm_time::kTimeErrorText);
    test::whenModalActive([&](QWidget* modal) {
        sameLook(qobject_cast<QMessageBox*>(modal), "Tips question");
        modal->close();
    });
    MessageBox::question(&w, "Tips", "Task has been finished.\rDo you want to open output folder?");

    // The file dialogs: Qt's own, never the desktop's, in the same look.
    test::whenModalActive([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        sameLook(dialog, "open dialog");
        if (dialog) {
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        }
        modal->close();
    });
    FileDialogs::getOpenFileName(&w, QString(), TForm1::OpenDialogFilters(), 6);
    test::whenModalActive([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        sameLook(dialog, "folder chooser");
        if (dialog) {
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        }
        modal->close();
    });
    FileDialogs::getExistingDirectory(&w, "Please select path:", "/");

    // The format list's popup, opened.
    TForm_Format* format = drive(w).Form_Format();
    test::whenActive(format, [&] {
        format->ComboBox1->showPopup();
        QApplication::processEvents();
        QWidget* popup = format->ComboBox1->view()->window();
        EXPECT_TRUE(popup->isVisible());
        sameLook(popup, "format popup");
        EXPECT_EQ(format->ComboBox1->view()->palette().color(QPalette::Base),
                  w.palette().color(QPalette::Base));
        format->ComboBox1->hidePopup();
        format->reject();
    });
    format->showCentred(&w);

    // The About window: its palette, and its picture, which is the whole window.
    sameLook(drive(w).about_form(), "About");
    const QImage about = drive(w).about_form()->grab().toImage();
    long long lightness = 0;
    for (int y = 0; y < about.height(); y += 4)
        for (int x = 0; x < about.width(); x += 4)
            lightness += QColor(about.pixel(x, y)).lightness();
    const long long samples =
        static_cast<long long>((about.height() + 3) / 4) * ((about.width() + 3) / 4);
    EXPECT_LT(lightness / samples, 100) << "the About picture is light";
}

double meanLightness(QWidget* w) {
    const QImage image = w->grab().toImage();
    long long sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    return static_cast<double>(sum) / (static_cast<long long>(image.width()) * image.height());
}

// A disabled setting button sinks into the dark panel; enabled, it stands out light.
TEST(Look, DisabledSettingButtonsLookDisabled) {
    Fixture f;
    TForm1& w = *f.w;
    const std::initializer_list<TDaxButton*> settings = {
        drive(w).DaxButton2(), drive(w).DaxButton5(), drive(w).DaxButton7(), drive(w).DaxButton6()};
    std::vector<double> disabled;
    for (TDaxButton* b : settings) {
        ASSERT_FALSE(b->isEnabled());
        disabled.push_back(meanLightness(b));
    }
    w.LoadDroppedFiles({QString::fromStdString(test::fixture("clip25.mp4"))});
    size_t i = 0;
    for (TDaxButton* b : settings) {
        ASSERT_TRUE(b->isEnabled());
        const double enabled = meanLightness(b);
        EXPECT_LT(disabled[i], 100) << b->objectName().toStdString();
        EXPECT_GT(enabled, disabled[i] + 60) << b->objectName().toStdString();
        ++i;
    }
}

} // namespace
