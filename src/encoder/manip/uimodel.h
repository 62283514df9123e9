#pragma once

// The editable form of one trial while it is coded: a list of characters,
// each a list of strokes, each a list of pen points.
//
// Ownership. Strokes and characters are shared objects (UiStrokePtr,
// UiCharacterPtr), like the strokes of the coded model: the display, the
// selectors and the edit operations all hold the same objects, and an edit
// may put one object into a new list (a split trial's parts, the list that a
// stroke split returns) while the old list still holds it. Object identity is
// what the operations compare; a stroke or character that is in no list any
// more stays valid for whoever still holds it. Points are values inside their
// stroke; each wraps a shared, read-only pen sample (`dot`) that is usually
// the raw trial's own, and two points are the same sample exactly when they
// share `dot`, whichever stroke or copy holds them.
//
// Units: positions in the tablet's output units, pressure as a level (a
// point is on the paper above 5), times in seconds from the trial's start;
// screen_x / screen_y are scene pixels of the coding window.

#include "penvora/commonio.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractGraphicsShapeItem;

namespace penvora::encoder::manip {

// Smallest and largest value along one axis.
using Range = std::pair<double, double>;

// One pen sample as the editor holds it.
struct UiTrajPoint {
    // Never null and never changed by the editor.
    std::shared_ptr<const TrajectoryPoint> dot;
    // The dot item the display drew for this point, or null. Not owned: the
    // display's scene owns it, and it is meaningful only until that scene is
    // cleared or destroyed (the next display sets it afresh).
    QAbstractGraphicsShapeItem* ui = nullptr;
    // Drawn position in scene pixels; absent until the display draws the point.
    std::optional<double> screen_x;
    std::optional<double> screen_y;

    // ProgramError when `dot` is null.
    explicit UiTrajPoint(std::shared_ptr<const TrajectoryPoint> dot);

    double x() const { return dot->x; }
    double y() const { return dot->y; }
    double z() const { return dot->z; }
    double t() const { return dot->t; }

    // A new point around a new sample mirrored about `pivot` (x becomes
    // 2 * pivot - x, resp. y), the other values copied; not drawn.
    UiTrajPoint rotate_x(double pivot) const;
    UiTrajPoint rotate_y(double pivot) const;

    // Whether both wrap the same sample object.
    bool same_sample(const UiTrajPoint& other) const { return dot == other.dot; }
};

// One stroke: on the paper, or the lifted pen's movement between two
// on-paper strokes (a space).
struct UiStroke {
    std::vector<UiTrajPoint> trajectory; // time order
    // Identifies strokes inside the editor only; saving numbers them afresh.
    std::int64_t stroke_num = 0;
    bool on_paper = false;
    // The holding character's number; absent until an edit or a save sets it.
    std::optional<std::int64_t> char_num;
    // "#RRGGBB" set by the display when it draws the stroke; empty before.
    std::string color;

    UiStroke(std::vector<UiTrajPoint> trajectory, std::int64_t stroke_num, bool on_paper);

    // (smallest, largest) x resp. y of the points; ValueError for a stroke
    // without points.
    Range xlim() const;
    Range ylim() const;

    bool empty() const { return trajectory.empty(); }
    size_t size() const { return trajectory.size(); }
    auto begin() { return trajectory.begin(); }
    auto end() { return trajectory.end(); }
    auto begin() const { return trajectory.begin(); }
    auto end() const { return trajectory.end(); }
};

using UiStrokePtr = std::shared_ptr<UiStroke>;

// One character: its strokes in writing order, above-paper strokes included
// (the space after its last on-paper stroke belongs to it).
struct UiCharacter {
    std::int64_t char_num = 0; // 1-based position in the trial's list
    std::vector<UiStrokePtr> strokes;
    // For an extending character, the char_num of its base; absent otherwise.
    std::optional<std::int64_t> extends;

    UiCharacter(std::int64_t char_num, std::vector<UiStrokePtr> strokes,
                std::optional<std::int64_t> extends = std::nullopt);

    std::vector<UiStrokePtr> on_paper_strokes() const;
    // Copies of the points (sharing their samples) of the on-paper strokes,
    // resp. of all strokes, in order.
    std::vector<UiTrajPoint> on_paper_dots() const;
    std::vector<UiTrajPoint> trajectory() const;

    // Whether any stroke, above-paper ones included, has a point.
    bool has_points() const;
    bool has_on_paper_stroke() const;
};

using UiCharacterPtr = std::shared_ptr<UiCharacter>;
// A trial's characters in writing order.
using UiCharacterList = std::vector<UiCharacterPtr>;

} // namespace penvora::encoder::manip
