// The common behaviour of the program's modal settings dialogs (time range, images per
// second, output size, picture format): each is created once and shown many times,
// centred over the main window, and a showing that ends without OK gives every control
// back the state it had when the showing began. The dialogs keep their settings in their
// controls, so this undo is what makes Cancel cancel.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QVariant>

#include <vector>

class QCloseEvent;
class QHideEvent;
class QKeyEvent;

namespace kv {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);

    // Centres the dialog over `mainWindow` (left = main left + main width div 2 - dialog
    // width div 2, top likewise, outer frame sizes; over the primary screen when
    // `mainWindow` is null) and runs it modally. Returns Accepted().
    bool showCentred(QWidget* mainWindow);

    // True when the last showing ended through OK. Every activation of the dialog clears
    // it; OK (setAccepted(true) or accept()) sets it; Cancel clears it, and so do Escape
    // and the title bar's close button.
    bool Accepted() const;

    // True once the controls' state has been saved in the current showing.
    bool Snapshotted() const;

    // Places `dialog` centred over `mainWindow` by the rule of showCentred without showing
    // it. Shared with the program's other centred windows.
    static void centreOver(QWidget* dialog, QWidget* mainWindow);

protected:
    // OK sets it (the time dialog before it validates), Cancel clears it.
    void setAccepted(bool on);

    // True while a close without OK gives the controls their saved state back, so a
    // change handler can tell a restore from an edit.
    bool isRestoring() const;

    // State that is not a standard child control (e.g. a colour swatch). saveExtraState()
    // runs right after the controls are saved, restoreExtraState() right after they are
    // restored.
    virtual void saveExtraState() {}
    virtual void restoreExtraState() {}

    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

public slots:
    // accept() counts as OK: it sets Accepted before closing.
    void done(int result) override;

private:
    // One saved control value. `kind` says which property `value` holds.
    enum class Kind { Text, Checked, Index, EditText, SliderValue, IntValue, DoubleValue };
    struct SavedControl {
        QPointer<QWidget> control;
        Kind kind;
        QVariant value;
    };

    void saveControls();
    void restoreControls();
    void endShowing();

    bool m_accepted = false;
    bool m_snapshotted = false;
    bool m_restoring = false;
    std::vector<SavedControl> m_saved;
};

} // namespace kv
