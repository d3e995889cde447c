#pragma once

#include "HealthEvent.h"

#include <QWidget>

#include <map>

class HealthLight;
class HistoryDialog;
class OutletHealth;
class QPushButton;

// A row of lights, one per outlet (playout log, FTP, title update, database),
// and the "History" button. Each light is grey until its outlet first reports,
// then green or red by its last result; its tool tip holds the times of the
// last success and failure and the failure's text. The playout log's light
// names its problem in the row itself, the database's the rows waiting, and
// an outlet that will try a failed job again says when ("FTP (again at
// 14:03:37)").
// Clicking a light or the button shows the history window.
class HealthStrip : public QWidget {
    Q_OBJECT
public:
    // `health` must outlive the strip.
    explicit HealthStrip(OutletHealth &health, QWidget *parent = nullptr);

    // The history window; null until it is first shown.
    HistoryDialog *History() const { return m_history; }

    // "off", "ok" or "failed", and the words shown beside the light.
    QString LightState(Outlet outlet) const;
    QString LightCaption(Outlet outlet) const;
    QString LightToolTip(Outlet outlet) const;

private:
    void Update(Outlet outlet);
    void ShowHistory();

    OutletHealth &m_health;
    std::map<Outlet, HealthLight *> m_lights;
    QPushButton *m_historyButton = nullptr;
    HistoryDialog *m_history = nullptr;
};
