// The Effects dialog: twelve picture buttons, each showing a small sample picture with its
// effect applied and the effect's name. A click makes that effect the current one and
// redraws the preview with it at once. The current effect itself is not kept here: it is
// the caption of the main window's effect button, which the window sets when the dialog
// signals a choice.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>

#include "controls/dax_button.h"
#include "imaging/effects.h"

class QFrame;

namespace kv {

// The effect a caption of the main window's effect button names, compared character for
// character; any other text is Effect::None. Read it once on the UI thread and hand the
// value to work on other threads.
Effect CurrentEffect(const QString& effectCaption);

class TForm_Effects : public QDialog {
    Q_OBJECT
public:
    // Builds the twelve buttons with their pictures. Created once for the whole run.
    explicit TForm_Effects(QWidget* parent = nullptr);

    // Centres the dialog over `mainWindow` (over the primary screen when null) and runs it
    // modally. True when a click chose an effect, false when the dialog was closed
    // without one (the current effect is then unchanged).
    bool showCentred(QWidget* mainWindow);

    // Outlines the button of `effect` as the current one (the others lose the outline).
    void markCurrent(Effect effect);

    // The button of an effect (its tag is the effect's value).
    TDaxButton* button(Effect effect) const;

    // The sample picture a button shows: artwork::effectSample() with the effect applied as
    // the preview applies it.
    static QImage effectThumbnail(Effect effect);

    // Controls, named as in the dialog's layout (tags 0 to 11 in this order; there is no
    // DaxButton4).
    QFrame* Bevel1 = nullptr;
    TDaxButton* DaxButton1 = nullptr;
    TDaxButton* DaxButton2 = nullptr;
    TDaxButton* DaxButton3 = nullptr;
    TDaxButton* DaxButton5 = nullptr;
    TDaxButton* DaxButton6 = nullptr;
    TDaxButton* DaxButton7 = nullptr;
    TDaxButton* DaxButton8 = nullptr;
    TDaxButton* DaxButton9 = nullptr;
    TDaxButton* DaxButton10 = nullptr;
    TDaxButton* DaxButton11 = nullptr;
    TDaxButton* DaxButton12 = nullptr;
    TDaxButton* DaxButton13 = nullptr;

signals:
    // A click chose an effect: the main window sets its effect button's caption to the
    // effect's name. Emitted first on a click.
    void effectChosen(const QString& caption);
    // The preview is to be redrawn from the decoder's current picture with the effect now
    // current. Emitted once on a click, after effectChosen.
    void previewRedrawRequested();

private:
    void buildLayout();
    // The one click handler of the twelve buttons; `tag` is the clicked button's tag.
    void DaxButton1Click(int tag);

    std::array<TDaxButton*, kEffectCount> m_buttons{};
    QWidget* m_currentMark = nullptr;
    bool m_chosen = false;
};

} // namespace kv
