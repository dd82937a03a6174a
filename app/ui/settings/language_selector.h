#pragma once

#include <QAbstractButton>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QString>

namespace orvella {

class AppState;

// A flag picture scaled to cover a 22 x 14 box, with corners rounded by 2.
QPixmap flagImage(const QString& flagAsset, qreal devicePixelRatio);

// The top-bar language button: the current language's flag and name and a drop-down arrow. It opens
// the menu of the UI languages; choosing one makes it the UI language.
class LanguageSelector : public QAbstractButton {
    Q_OBJECT
public:
    explicit LanguageSelector(AppState& state, QWidget* parent = nullptr);

    // The open menu, or null.
    QMenu* menu() const { return m_menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();

    AppState& m_state;
    QPointer<QMenu> m_menu;
};

} // namespace orvella
