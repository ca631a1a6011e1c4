#pragma once
// World time without the clock: the 24 places with their time-zone names and points on the
// 520 x 280 world map, stepping and pointing, and the map projection fitted to the places so
// that every town of the coastline data sits on its point.
#include <array>
#include <string>
#include <vector>

namespace vd::wt {

inline constexpr int kPlaceCount = 24;
inline constexpr int kMapWidth = 520;
inline constexpr int kMapHeight = 280;
inline constexpr int kBerlin = 11;
inline constexpr int kHitRadius = 7;

struct Place {
    const char* zone;  // IANA time-zone name
    int x, y;          // point on the 520 x 280 map
    double lon, lat;   // where the town lies
};

// Index order 0..23 ("Hawaii" .. "Nome").
const std::array<Place, kPlaceCount>& places();

// The map's point order: point 1 is "Nome" (index 23), point k the index k - 2.
int placeOfPoint(int pointNumber);

// "&<<" and "&>>": one place back or on, wrapping around.
int previousPlace(int index);
int nextPlace(int index);

struct PointXY {
    double x = 0, y = 0;
};

// The places' points scaled into a map area of w x h pixels at (left, top), in point order.
std::vector<PointXY> mapPoints(int w, int h, int left, int top);
// The place pointed at: the first point (in point order) within 7 pixels on both axes; -1 when
// none.
int placeAt(const std::vector<PointXY>& points, double x, double y);

// "hh:mm:ss" of seconds since midnight.
std::string clockText(int seconds);

// From longitude/latitude to the 520 x 280 map: a fitted linear longitude and cubic latitude
// scale, corrected near each town so that it lands exactly on its point.
class MapProjection {
public:
    MapProjection();
    PointXY project(double lon, double lat) const;

private:
    double ax_ = 0, bx_ = 0;
    std::array<double, 4> py_{};  // y = py0 + py1 lat + py2 lat^2 + py3 lat^3
    std::array<PointXY, kPlaceCount> residual_{};
    PointXY base(double lon, double lat) const;
};

// Coastline polylines (longitude, latitude in degrees) from the compact resource: int16 count
// of lines; per line an int16 point count and that many int16 pairs of hundredths of a degree
// (little-endian). An empty result for damaged data.
std::vector<std::vector<PointXY>> readCoastlines(const std::string& bytes);

}  // namespace vd::wt
