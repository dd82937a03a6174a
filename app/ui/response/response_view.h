#pragma once

#include "models/app_theme_id.h"
#include "services/text/packed_text.h"

#include <QString>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace orvella {

class AppState;
class FoldableText;
class ModeToggle;
class RequestTab;
class ResponseHeadersList;
class ResponseSearchBox;
class RestoredBanner;
class StatusPill;
struct HttpResult;

// The response pane of the active tab: a spinner while it sends, its error, an empty state before
// the first send, or the result with its status, time and size over a Body page (formatted or raw,
// searchable) and a Headers page. Below 460 pixels the header takes two rows. The search text and
// the active match belong to the pane and survive new results and tab switches.
class ResponseView : public QWidget {
    Q_OBJECT
public:
    enum class Page { sending, error, empty, result };
    static constexpr int compactWidth = 460;

    explicit ResponseView(AppState& state, QWidget* parent = nullptr);

    // "1023 B", "1.5 KB", "1.50 MB".
    static QString formatBytes(qint64 size);

    Page page() const;
    bool isCompact() const { return m_compact; }
    const QString& query() const { return m_query; }
    qsizetype activeIndex() const { return m_active; }

    RestoredBanner* banner() const { return m_banner; }
    QLabel* errorText() const { return m_errorText; }
    QTabBar* tabs() const { return m_tabs; }
    ModeToggle* modeToggle() const { return m_toggle; }
    StatusPill* statusPill() const { return m_pill; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* sizeLabel() const { return m_size; }
    // Says that the body has bytes its charset cannot read; hidden otherwise.
    QLabel* bodyNote() const { return m_bodyNote; }
    QWidget* headerTopRow() const { return m_topRow; }
    FoldableText* prettyBody() const { return m_pretty; }
    FoldableText* rawBody() const { return m_raw; }
    ResponseSearchBox* searchBox() const { return m_search; }
    QToolButton* exportButton() const { return m_export; }
    ResponseHeadersList* headersList() const { return m_headers; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSendingPage();
    QWidget* buildErrorPage();
    QWidget* buildResultPage();
    void refresh();
    void holdShownTexts(const RequestTab* tab);
    // `formattedBody` none: the body is still being decoded and formatted, and the result holds only
    // its start; the start of the text shown shows meanwhile.
    void showResult(const HttpResult& result, const std::optional<PackedText>& formattedBody,
                    const PackedText& formattedStart);
    void arrangeHeader();
    void refreshColours();
    void editQuery(const QString& query);
    void step(int delta);
    void openExportDialog();

    AppState& m_state;
    // The texts of the response shown last (body, formatted body), held until another is shown.
    PackedText m_heldBody;
    PackedText m_heldFormatted;
    QString m_query;
    qsizetype m_active = 0;
    qsizetype m_matchCount = 0;
    bool m_scrollRequest = false;
    bool m_compact = false;
    std::optional<AppThemeId> m_colouredFor;

    RestoredBanner* m_banner;
    QStackedWidget* m_pages;
    QWidget* m_sendingPage;
    QWidget* m_errorPage;
    QWidget* m_emptyPage;
    QWidget* m_resultPage;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorIcon = nullptr;
    QLabel* m_errorText = nullptr;

    QWidget* m_topRow = nullptr;
    QHBoxLayout* m_topLayout = nullptr;
    QHBoxLayout* m_mainLayout = nullptr;
    QTabBar* m_tabs = nullptr;
    ModeToggle* m_toggle = nullptr;
    StatusPill* m_pill = nullptr;
    QLabel* m_time = nullptr;
    QLabel* m_size = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_bodyNote = nullptr;
    QStackedWidget* m_sections = nullptr;
    QStackedWidget* m_bodies = nullptr;
    FoldableText* m_pretty = nullptr;
    FoldableText* m_raw = nullptr;
    ResponseSearchBox* m_search = nullptr;
    QToolButton* m_export = nullptr;
    ResponseHeadersList* m_headers = nullptr;
};

} // namespace orvella
