// The lower and upper bound of a ranged control (Spin, Progress Bar,
// Slider, Range Slider, Scrollbar), as the control API by id reads and
// writes them. A control type that has bounds derives from Bounded as well
// as from its widget base; the API finds it with a dynamic_cast, so a type
// joins by implementing these four members and nothing else (every control
// here derives from MinMaxBounds, which keeps them as two fields).
//
// Setting one bound leaves the other bound and the control's value as
// they are: no clamping, no check that lower <= upper.
#pragma once

namespace kbgui {

class Bounded {
 public:
  virtual double lowerBound() const = 0;
  virtual double upperBound() const = 0;
  virtual void setLowerBound(double v) = 0;
  virtual void setUpperBound(double v) = 0;

 protected:
  ~Bounded() = default;  // never deleted through this interface
};

// The bounds every bounded control keeps: its own fields `min` and `max`,
// which the four members read and write.
class MinMaxBounds : public Bounded {
 public:
  double min;
  double max;

  double lowerBound() const override { return min; }
  double upperBound() const override { return max; }
  void setLowerBound(double v) override { min = v; }
  void setUpperBound(double v) override { max = v; }

 protected:
  MinMaxBounds(double min_, double max_) : min(min_), max(max_) {}
  ~MinMaxBounds() = default;
};

}  // namespace kbgui
