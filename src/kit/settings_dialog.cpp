// The settings-dialog protocol: snapshot on the first activation of a showing, restore on a
// close without OK. See settings_dialog.h.
#include "kit/settings_dialog.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>

namespace kv {

namespace {

// A line edit that belongs to a spin box or a combo box is saved through its owner.
bool isInnerEdit(const QLineEdit* edit) {
    const QObject* owner = edit->parent();
    return qobject_cast<const QAbstractSpinBox*>(owner) != nullptr ||
           qobject_cast<const QComboBox*>(owner) != nullptr;
}

} // namespace

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
}

void SettingsDialog::centreOver(QWidget* dialog, QWidget* mainWindow) {
    // The size the dialog will show at: a dialog that was never shown has not laid itself
    // out yet.
    dialog->ensurePolished();
    if (dialog->layout() != nullptr) dialog->layout()->activate();
    if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();

    QSize outer = dialog->frameGeometry().size();
    QRect over;
    if (mainWindow != nullptr) {
        over = mainWindow->frameGeometry();
        // Before its first showing the dialog's frame is unknown; the main window's frame
        // is the best estimate of it.
        if (outer == dialog->size()) outer += over.size() - mainWindow->size();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        over = screen->geometry();
    }
    // move() places the outer frame of a top-level window.
    dialog->move(over.left() + over.width() / 2 - outer.width() / 2,
                 over.top() + over.height() / 2 - outer.height() / 2);
}

bool SettingsDialog::showCentred(QWidget* mainWindow) {
    centreOver(this, mainWindow);
    // A visible dialog would not start a modal loop of its own.
    if (isVisible()) hide();
    exec();
    return m_accepted;
}

bool SettingsDialog::Accepted() const {
    return m_accepted;
}

bool SettingsDialog::Snapshotted() const {
    return m_snapshotted;
}

void SettingsDialog::setAccepted(bool on) {
    m_accepted = on;
}

bool SettingsDialog::isRestoring() const {
    return m_restoring;
}

bool SettingsDialog::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && isVisible()) {
        // Every activation clears Accepted, so an OK that was refused (its message box
        // took the activation away) does not count when the dialog is left another way.
        m_accepted = false;
        if (!m_snapshotted) {
            m_snapshotted = true;
            saveControls();
        }
    }
    return QDialog::event(event);
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the dialog like Cancel.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) m_accepted = false;
    QDialog::keyPressEvent(event);
}

void SettingsDialog::closeEvent(QCloseEvent* event) {
    // The title bar's close button (a close the window system asks for) is a refusal;
    // close() called by an OK handler is not.
    if (event->spontaneous()) m_accepted = false;
    QDialog::closeEvent(event);
}

void SettingsDialog::done(int result) {
    if (result == QDialog::Accepted) m_accepted = true;
    QDialog::done(result);
}

void SettingsDialog::hideEvent(QHideEvent* event) {
    // A minimised window is hidden by the window system; that does not end the showing.
    if (!event->spontaneous()) endShowing();
    QDialog::hideEvent(event);
}

void SettingsDialog::endShowing() {
    if (m_snapshotted && !m_accepted) restoreControls();
    m_snapshotted = false;
    m_saved.clear();
    m_saved.shrink_to_fit();
}

void SettingsDialog::saveControls() {
    m_saved.clear();
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (auto* spin = qobject_cast<QSpinBox*>(child)) {
            m_saved.push_back({child, Kind::IntValue, spin->value()});
        } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(child)) {
            m_saved.push_back({child, Kind::DoubleValue, doubleSpin->value()});
        } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
            m_saved.push_back({child, Kind::Index, combo->currentIndex()});
            if (combo->isEditable())
                m_saved.push_back({child, Kind::EditText, combo->currentText()});
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(child)) {
            m_saved.push_back({child, Kind::SliderValue, slider->value()});
        } else if (auto* button = qobject_cast<QAbstractButton*>(child)) {
            if (button->isCheckable())
                m_saved.push_back({child, Kind::Checked, button->isChecked()});
        } else if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            if (!isInnerEdit(edit)) m_saved.push_back({child, Kind::Text, edit->text()});
        }
    }
    saveExtraState();
}

void SettingsDialog::restoreControls() {
    m_restoring = true;
    // Setting a value through the control's own setter raises its change signal when the
    // value differs, so the dialog's change handlers bring dependent state back too.
    for (const SavedControl& saved : m_saved) {
        QWidget* control = saved.control.data();
        if (control == nullptr) continue;
        switch (saved.kind) {
        case Kind::Text:
            static_cast<QLineEdit*>(control)->setText(saved.value.toString());
            break;
        case Kind::Checked:
            static_cast<QAbstractButton*>(control)->setChecked(saved.value.toBool());
            break;
        case Kind::Index:
            static_cast<QComboBox*>(control)->setCurrentIndex(saved.value.toInt());
            break;
        case Kind::EditText:
            static_cast<QComboBox*>(control)->setEditText(saved.value.toString());
            break;
        case Kind::SliderValue:
            static_cast<QAbstractSlider*>(control)->setValue(saved.value.toInt());
            break;
        case Kind::IntValue:
            static_cast<QSpinBox*>(control)->setValue(saved.value.toInt());
            break;
        case Kind::DoubleValue:
            static_cast<QDoubleSpinBox*>(control)->setValue(saved.value.toDouble());
            break;
        }
    }
    restoreExtraState();
    m_restoring = false;
}

} // namespace kv
