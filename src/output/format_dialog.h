// The Format dialog: the user picks the picture format of the extraction job and the
// options of each format. The options live in the dialog's controls for the whole run (the
// job reads them through currentOptions()); only the format index is kept in Setup.ini.
// Cancel and the close box give every control back its state from when the dialog opened.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "kit/settings_dialog.h"
#include "output/format_options.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace kv {

// The icon's transparent colour: a filled rectangle that reports a press of any mouse
// button through the callback given to it.
class ColourSwatch : public QWidget {
public:
    explicit ColourSwatch(QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    // Repaints with the new fill.
    void setColour(const QColor& colour);
    void setOnPress(std::function<void()> onPress) { m_onPress = std::move(onPress); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor m_colour = Qt::white;
    std::function<void()> m_onPress;
};

class TForm_Format : public SettingsDialog {
    Q_OBJECT
public:
    // Builds the dialog with every option at its default and selects the format stored
    // under OutputFormat in `settingsFolder`/Setup.ini (entry 0 when the value is missing
    // or not a whole number from 0 to 10). Created once for the whole run.
    explicit TForm_Format(const QString& settingsFolder, QWidget* parent = nullptr);

    // The format of the selected list entry.
    PictureFormat pictureFormat() const;
    // Every option as the controls hold it now. The animated GIF's delay is the text of
    // `ani_delay` parsed with the user's number format, 0.1 s when it does not parse.
    FormatOptions currentOptions() const;
    // The caption the main window's format button shows for the selected format ("JPG",
    // "PNG", ...). Right after construction it is the stored format's caption.
    QString buttonCaption() const;
    // The animated GIF's delay in seconds as the user's locale writes it (the text of
    // `ani_delay`).
    QString gifDelayText() const;

    // Asks the user for a colour starting from `current`; std::nullopt when cancelled.
    // The default opens the platform's colour dialog; tests put their own answer here.
    using ColourChooser = std::function<std::optional<QColor>(const QColor& current, QWidget*)>;
    void setColourChooser(ColourChooser chooser);
    // Shows an error text to the user (the default is a modal message box with OK).
    using ErrorReporter = std::function<void(QWidget* parent, const QString& text)>;
    void setErrorReporter(ErrorReporter reporter);

    // Controls, named as in the dialog's layout.
    QFrame* Bevel1 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    QGroupBox* jpeg_setup = nullptr;
    QLabel* Label8 = nullptr;
    QScrollBar* jpeg_quality = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QWidget* Label5 = nullptr;

    QGroupBox* bmp_setup = nullptr;
    QRadioButton* bmp_bw = nullptr;
    QRadioButton* bmp_bw1 = nullptr;
    QRadioButton* bmp_16 = nullptr;
    QRadioButton* bmp_256 = nullptr;
    QRadioButton* bmp_24 = nullptr;

    QGroupBox* tga_setup = nullptr;
    QRadioButton* tga_bw = nullptr;
    QRadioButton* tga_256 = nullptr;
    QRadioButton* tga_24 = nullptr;
    QCheckBox* tga_comession = nullptr;

    QGroupBox* TIF_SETUP = nullptr;
    QLabel* Label9 = nullptr;
    QComboBox* TIF_COMBOBOX1 = nullptr;
    QRadioButton* TIF_BW = nullptr;
    QRadioButton* TIF_256 = nullptr;
    QRadioButton* TIF_24 = nullptr;

    QGroupBox* ICO_SETUP = nullptr;
    QCheckBox* ico_tc = nullptr;
    ColourSwatch* ico_c = nullptr;
    QLabel* Label11 = nullptr;
    QRadioButton* ico_16 = nullptr;
    QRadioButton* ico_256 = nullptr;
    QRadioButton* ico_32 = nullptr;
    QWidget* ico_size_panel = nullptr;
    QLabel* Label10 = nullptr;
    QRadioButton* ico_size_16 = nullptr;
    QRadioButton* ico_size_32 = nullptr;
    QRadioButton* ico_size_64 = nullptr;

    QGroupBox* webp_setup = nullptr;
    QLabel* webp_quality_label = nullptr;
    QScrollBar* webp_quality = nullptr;
    QWidget* webp_low_high = nullptr;
    QCheckBox* webp_lossless = nullptr;

    QGroupBox* avif_setup = nullptr;
    QLabel* avif_quality_label = nullptr;
    QScrollBar* avif_quality = nullptr;
    QLabel* avif_speed_label = nullptr;
    QScrollBar* avif_speed = nullptr;

    QGroupBox* gif_setup = nullptr;
    QLabel* Label12 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QWidget* Label1 = nullptr;
    QLabel* Label14 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QCheckBox* DitherColor = nullptr;
    QLineEdit* ani_delay = nullptr;

signals:
    // OK stored the format: the main window's format button takes this caption.
    void formatCaptionChanged(const QString& caption);

protected:
    bool event(QEvent* event) override;
    void saveExtraState() override;
    void restoreExtraState() override;

private:
    void buildLayout();
    void createControls();
    void placeControls();
    void connectControls();
    void FormCreate(const QString& settingsFolder);
    void FormActivate();
    void ComboBox1Change();
    void jpeg_qualityChange();
    void ScrollBar1Change();
    void webp_qualityChange();
    void webp_losslessClick();
    void avif_qualityChange();
    void avif_speedChange();
    void ico_cMouseDown();
    void Button1Click();
    void Button2Click();
    // Hides every option group and shows the selected format's one at its place.
    void showGroupOfSelection();

    QString m_settingsFolder;
    QColor m_savedSwatch;
    ColourChooser m_chooseColour;
    ErrorReporter m_reportError;
};

} // namespace kv
