/*
 * Builds the status row: one HealthLight per outlet in LitOutlets, plus a History button. Each
 * light is a small widget that paints a coloured dot and an elided caption and calls its `clicked`
 * callback on a left click. HealthStrip fills every light once when it is built, then refills one
 * whenever OutletHealth emits StatusChanged for that outlet. The caption and tool tip are built
 * from the outlet's OutletStatus and, for the database, the count of queued rows. Clicking a light
 * or the button opens the HistoryDialog, which is created on first use and reused after that.
 */
#include "HealthStrip.h"

#include "HistoryDialog.h"
#include "LocalTime.h"
#include "OutletHealth.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

// One light: a coloured dot and its caption, drawn in the window's text colour
// so that every skin keeps it readable.
class HealthLight final : public QWidget {
public:
    // The fixed size policy pins each light to its size hint; the strip relaxes this for the
    // playout log's light only.
    explicit HealthLight(QWidget *parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // updateGeometry is needed because sizeHint depends on the caption's width; without it the
    // layout would keep the old width after a caption changes.
    void Set(OutletStatus::Light light, const QString &caption, const QString &tip) {
        m_light = light;
        m_caption = caption;
        setToolTip(tip);
        updateGeometry();
        update();
    }
    OutletStatus::Light Light() const { return m_light; }
    QString Caption() const { return m_caption; }
    std::function<void()> clicked;

    // Width is dot, gap, caption advance and 2 pixels of slack: a caption 30 pixels wide gives 11
    // + 4 + 30 + 2 = 47.
    QSize sizeHint() const override {
        return {Dot + Gap + fontMetrics().horizontalAdvance(m_caption) + 2,
                std::max(Dot, fontMetrics().height()) + 2};
    }
    // Keeps at least 40 pixels for the caption, 55 in all, so a squeezed light still shows an
    // elided start of its words.
    QSize minimumSizeHint() const override { return {Dot + Gap + 40, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Green for Ok, red for Failed; anything else, including Off, is grey.
        const QColor fill = m_light == OutletStatus::Light::Ok       ? QColor(0x2e, 0x9d, 0x3a)
                            : m_light == OutletStatus::Light::Failed ? QColor(0xd3, 0x2f, 0x2f)
                                                                     : QColor(0x9e, 0x9e, 0x9e);
        // Centres the dot vertically: a light 17 pixels high gives top = 3.
        const int top = (height() - Dot) / 2;
        painter.setPen(QPen(fill.darker(140), 1));
        painter.setBrush(fill);
        // The half-pixel offsets put the 1-pixel pen on pixel centres; the dot's diameter is Dot -
        // 2 = 9.
        painter.drawEllipse(QRectF(1.5, top + 0.5, Dot - 2, Dot - 2));
        painter.setPen(palette().color(QPalette::WindowText));
        // The text starts after the dot and gap, and elidedText cuts it with an ellipsis to
        // whatever width is left.
        const QRect text = rect().adjusted(Dot + Gap, 0, 0, 0);
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_caption, Qt::ElideRight, text.width()));
    }
    // Fires only when the left button is released inside the light and a callback is set, so a
    // press dragged off the light does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            clicked)
            clicked();
    }

private:
    static constexpr int Dot = 11;
    static constexpr int Gap = 4;
    OutletStatus::Light m_light = OutletStatus::Light::Off;
    QString m_caption;
};

namespace {

// An invalid time means the outlet has no such event yet, shown as "never".
QString WhenText(const QDateTime &when) {
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("never");
}

// Outlet::Window falls through to the last return, as would any value the switch does not list.
QString ObjectName(Outlet outlet) {
    switch (outlet) {
    case Outlet::PlayoutLog:
        return QStringLiteral("HealthLightPlayoutLog");
    case Outlet::Ftp:
        return QStringLiteral("HealthLightFtp");
    case Outlet::TitleUpdate:
        return QStringLiteral("HealthLightTitleUpdate");
    case Outlet::Database:
        return QStringLiteral("HealthLightDatabase");
    case Outlet::WebHook:
        return QStringLiteral("HealthLightWebHook");
    case Outlet::Window:
        break;
    }
    return QStringLiteral("HealthLightWindow");
}

} // namespace

HealthStrip::HealthStrip(OutletHealth &health, QWidget *parent)
    : QWidget(parent)
    , m_health(health) {
    setObjectName(QStringLiteral("HealthStrip"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 0);
    layout->setSpacing(12);
    // Lights are laid out in LitOutlets order, and Update fills each at once so it shows the
    // current status before any signal arrives.
    for (Outlet outlet : LitOutlets) {
        auto *light = new HealthLight(this);
        light->setObjectName(ObjectName(outlet));
        light->clicked = [this] { ShowHistory(); };
        // The playout log's light names its problem; when room is short its
        // words are cut with an ellipsis, the other lights keep theirs.
        if (outlet == Outlet::PlayoutLog)
            light->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        layout->addWidget(light);
        m_lights[outlet] = light;
        Update(outlet);
    }
    layout->addStretch(1);
    m_historyButton = new QPushButton(QStringLiteral("Histor&y"), this);
    m_historyButton->setObjectName(QStringLiteral("btnHistory"));
    layout->addWidget(m_historyButton);
    connect(m_historyButton, &QPushButton::clicked, this, &HealthStrip::ShowHistory);
    // Update returns early for an outlet that has no light, so StatusChanged for other outlets is
    // harmless.
    connect(&health, &OutletHealth::StatusChanged, this, &HealthStrip::Update);
}

// Reads the state the light was last given, i.e. what is painted. map::at throws std::out_of_range
// for an outlet without a light.
QString HealthStrip::LightState(Outlet outlet) const {
    switch (m_lights.at(outlet)->Light()) {
    case OutletStatus::Light::Ok:
        return QStringLiteral("ok");
    case OutletStatus::Light::Failed:
        return QStringLiteral("failed");
    case OutletStatus::Light::Off:
        break;
    }
    return QStringLiteral("off");
}

QString HealthStrip::LightCaption(Outlet outlet) const {
    return m_lights.at(outlet)->Caption();
}

QString HealthStrip::LightToolTip(Outlet outlet) const {
    return m_lights.at(outlet)->toolTip();
}

void HealthStrip::Update(Outlet outlet) {
    const auto found = m_lights.find(outlet);
    if (found == m_lights.end())
        return;
    const OutletStatus status = m_health.Status(outlet);
    QString caption = OutletName(outlet);
    if (outlet == Outlet::PlayoutLog && status.light == OutletStatus::Light::Failed)
        caption += QStringLiteral(": ") + status.failureText;
    // The caption shows waiting rows only above zero; the tool tip below shows them from zero up.
    // A negative count appears in neither.
    if (outlet == Outlet::Database && m_health.QueuedRows() > 0)
        caption += QStringLiteral(" (%1 waiting)").arg(m_health.QueuedRows());
    // An invalid retryAt gives an empty string, which skips the retry part in both the caption and
    // the tip.
    const QString retryTime =
        status.retryAt.isValid() ? LongTimeText(status.retryAt.toLocalTime().time()) : QString();
    if (!retryTime.isEmpty())
        caption += QStringLiteral(" (again at %1)").arg(retryTime);

    const QString state = status.light == OutletStatus::Light::Ok ? QStringLiteral("working")
                          : status.light == OutletStatus::Light::Failed
                              ? QStringLiteral("failing")
                              : QStringLiteral("no result yet");
    QString tip = QStringLiteral("%1: %2\nLast success: %3\nLast failure: %4")
                      .arg(OutletName(outlet), state, WhenText(status.lastSuccess),
                           WhenText(status.lastFailure));
    // The failure text goes into the tip for every outlet, but into the caption only for a failed
    // playout log.
    if (!status.failureText.isEmpty())
        tip += QStringLiteral("\n") + status.failureText;
    if (outlet == Outlet::Database && m_health.QueuedRows() >= 0)
        tip += QStringLiteral("\nRows waiting: %1").arg(m_health.QueuedRows());
    if (!retryTime.isEmpty())
        tip += QStringLiteral("\nTrying again at %1").arg(retryTime);
    found->second->Set(status.light, caption, tip);
}

void HealthStrip::ShowHistory() {
    // Made when first asked for: its buttons load the icon theme and the image
    // format plugins, which would slow every start.
    if (!m_history)
        m_history = new HistoryDialog(m_health, this);
    // Showing, raising and activating brings an already open dialog to the front instead of making
    // a second one.
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}
