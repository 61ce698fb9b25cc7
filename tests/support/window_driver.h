// Drives the main window as a test sees it: the controls are found among the window's own
// widgets by their object names (the names of the window's layout: "PLAY_BUTTON",
// "Label9", …), the dialogs among its children by their type, so a test reads and clicks
// what a user sees instead of reaching into the window's members. The loop flags and the
// playback's timer, which no widget shows, are read through the driver alone.
#pragma once

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>

#include "app/about_dialog.h"
#include "app/main_window.h"
#include "controls/dax_button.h"
#include "controls/picture_box.h"
#include "imaging/effects_dialog.h"
#include "imaging/size_dialog.h"
#include "kit/confirm_dialog.h"
#include "output/format_dialog.h"
#include "preview/display_widget.h"
#include "range/frames_dialog.h"
#include "range/time_dialog.h"

namespace kv::test {

class WindowDriver {
public:
    explicit WindowDriver(TForm1& w) : m_w(w) {}

    // The window's control of that object name and type, searched among its panels and
    // menus (not inside its dialogs, whose controls may share a name). A missing control
    // fails the test and gives nullptr.
    template <class T> T* control(const char* name) const {
        for (QObject* child : m_w.children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || qobject_cast<QDialog*>(widget)) continue;
            if (widget->objectName() == QLatin1String(name))
                if (T* found = qobject_cast<T*>(widget)) return found;
            if (T* found = widget->findChild<T*>(QLatin1String(name))) return found;
        }
        ADD_FAILURE() << "the window has no control " << name;
        return nullptr;
    }
    // The window's dialog of that type (each is made once with the window).
    template <class T> T* dialog() const {
        T* found = m_w.findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
        if (!found) ADD_FAILURE() << "the window has no dialog " << T::staticMetaObject.className();
        return found;
    }

    // The panels and pictures of the layout.
    QWidget* Panel1() const { return control<QWidget>("Panel1"); } // the start marker
    QWidget* Panel2() const { return control<QWidget>("Panel2"); } // the end marker
    QWidget* Panel3() const { return control<QWidget>("Panel3"); } // the middle
    QWidget* Panel4() const { return control<QWidget>("Panel4"); } // the top bar
    QWidget* Panel5() const { return control<QWidget>("Panel5"); } // the bottom panel
    PictureBox* Image1() const { return control<PictureBox>("Image1"); }
    PictureBox* Image3() const { return control<PictureBox>("Image3"); }
    PictureBox* Image4() const { return control<PictureBox>("Image4"); }
    PictureBox* Image7() const { return control<PictureBox>("Image7"); }
    PictureBox* Image8() const { return control<PictureBox>("Image8"); }
    PictureBox* Image9() const { return control<PictureBox>("Image9"); } // the position bar
    PictureBox* Image10() const { return control<PictureBox>("Image10"); }
    PictureBox* Image11() const { return control<PictureBox>("Image11"); }
    PictureBox* Image12() const { return control<PictureBox>("Image12"); }
    PictureBox* Image_pro() const { return control<PictureBox>("Image_pro"); } // the strip
    PictureBox* work_image() const { return control<PictureBox>("work_image"); }
    DisplayWidget* Display() const { return control<DisplayWidget>("Display"); }
    QMenu* PopupMenu() const { return control<QMenu>("PopupMenu"); }

    // The texts: "Load Video:", the video's facts, the range's points, the picture's time,
    // the job's percentage, "Output Folder:", and the two path fields.
    QLabel* Label6() const { return control<QLabel>("Label6"); }
    QLabel* Label7() const { return control<QLabel>("Label7"); }
    QLabel* Label8() const { return control<QLabel>("Label8"); }
    QLabel* Label9() const { return control<QLabel>("Label9"); }
    QLabel* Label11() const { return control<QLabel>("Label11"); }
    QLabel* Label12() const { return control<QLabel>("Label12"); }
    QLabel* Label13() const { return control<QLabel>("Label13"); }
    QLineEdit* path() const { return control<QLineEdit>("path"); }
    QLineEdit* Edit1() const { return control<QLineEdit>("Edit1"); }

    // The buttons.
    TDaxButton* OPEN_BUTTON() const { return control<TDaxButton>("OPEN_BUTTON"); }
    TDaxButton* STOP_BUTTON() const { return control<TDaxButton>("STOP_BUTTON"); }
    TDaxButton* PREV_BUTTON() const { return control<TDaxButton>("PREV_BUTTON"); }
    TDaxButton* PLAY_BUTTON() const { return control<TDaxButton>("PLAY_BUTTON"); }
    TDaxButton* PAUSE_BUTTON() const { return control<TDaxButton>("PAUSE_BUTTON"); }
    TDaxButton* NEXT_BUTTON() const { return control<TDaxButton>("NEXT_BUTTON"); }
    TDaxButton* CAP_BUTTON() const { return control<TDaxButton>("CAP_BUTTON"); }
    TDaxButton* RUN_BUTTON() const { return control<TDaxButton>("RUN_BUTTON"); }
    TDaxButton* cancel_run() const { return control<TDaxButton>("cancel_run"); }
    TDaxButton* DaxButton1() const { return control<TDaxButton>("DaxButton1"); }
    TDaxButton* DaxButton2() const { return control<TDaxButton>("DaxButton2"); }
    TDaxButton* DaxButton3() const { return control<TDaxButton>("DaxButton3"); }
    TDaxButton* DaxButton4() const { return control<TDaxButton>("DaxButton4"); }
    TDaxButton* DaxButton5() const { return control<TDaxButton>("DaxButton5"); }
    TDaxButton* DaxButton6() const { return control<TDaxButton>("DaxButton6"); }
    TDaxButton* DaxButton7() const { return control<TDaxButton>("DaxButton7"); }
    TDaxButton* DaxButton8() const { return control<TDaxButton>("DaxButton8"); }

    // The dialogs.
    Tabout_form* about_form() const { return dialog<Tabout_form>(); }
    Tsure_Form* Form_sure() const { return dialog<Tsure_Form>(); }
    TForm_Format* Form_Format() const { return dialog<TForm_Format>(); }
    TForm_Effects* Form_Effects() const { return dialog<TForm_Effects>(); }
    TForm_size* Form_size() const { return dialog<TForm_size>(); }
    TForm_frames* Form_frames() const { return dialog<TForm_frames>(); }
    TForm_time* Form_time() const { return dialog<TForm_time>(); }

    // What no widget shows: the loop flags (a test may set one to stage a state) and the
    // playback's position timer.
    bool& Playing() const { return m_w.Playing; }
    bool& EscapeHeld() const { return m_w.EscapeHeld; }
    bool& JobRunning() const { return m_w.JobRunning; }
    bool& EncoderBusy() const { return m_w.EncoderBusy; }
    QTimer* Timer1() const { return m_w.Timer1; }

private:
    TForm1& m_w;
};

} // namespace kv::test

namespace kv {

// The driver of a window, or of the window a pointer (raw, QPointer, unique_ptr) holds.
// Found by argument lookup wherever a test names the window.
inline test::WindowDriver drive(TForm1& w) {
    return test::WindowDriver(w);
}
template <class Pointer> test::WindowDriver drive(const Pointer& w) {
    return test::WindowDriver(*w);
}

} // namespace kv
