// The lower and upper bound of a ranged control (Spin, Progress Bar,
// Slider, Range Slider, Scrollbar), as the control API by id reads and
// writes them. A control type that has bounds derives from Bounded as well
// as from its widget base; the API finds it with a dynamic_cast, so a type
// joins by implementing these four members and nothing else.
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

}  // namespace kbgui
