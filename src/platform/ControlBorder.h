#pragma once
// A control class of our own that paints itself takes the border its
// template's style asks for through this; the standard kinds take theirs
// from the control factory.

class IControlBorder {
public:
    virtual ~IControlBorder() = default;
    virtual void SetBorder(bool border) = 0;
};
