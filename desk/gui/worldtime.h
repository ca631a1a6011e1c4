#pragma once
// World time: the map window "Weltkarte" (point at a place, step with << and >>) and the table
// of all 24 places. Each place's time comes from the time-zone database and the machine's own
// clock and zone; at most one of the two windows is open ("hwelt").
#include <QDateTime>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>

namespace vd::ui {

// The time at a place for an instant (in that place's zone).
QDateTime placeTime(int index, const QDateTime& instant);
// The place's name (string table 1081 + index).
QString placeName(int index);

// The map of w x h pixels: sea, coastlines and the places' points.
QPixmap worldMapPicture(QSize size);

// NBR_WELT: the table window; WELTKARTE: the map window. Each closes the other first.
QWidget* NBR_WELT();
QWidget* WELTKARTE();

// The clock the windows read (tests set a fixed instant; empty = now).
void setWorldClock(std::function<QDateTime()> clock);

void registerWorldTimeTemplates();

}  // namespace vd::ui
