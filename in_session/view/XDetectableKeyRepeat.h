#pragma once

// While one lives, the X server repeats a held key to the toolkit's own
// connection as presses alone, the one release coming when the key goes up.
// Otherwise X sends each repeat as a release and a press, and the toolkit can
// tell them from a real let-go only when it finds both together in its queue:
// after a window was made anew, or when the two arrive apart, a held key
// looks let go and pressed again. Does nothing off X; gives the connection
// back as it was found.
class XDetectableKeyRepeat
{
public:
    XDetectableKeyRepeat();
    ~XDetectableKeyRepeat();
    XDetectableKeyRepeat(const XDetectableKeyRepeat&) = delete;
    XDetectableKeyRepeat& operator=(const XDetectableKeyRepeat&) = delete;

    // Whether the server now repeats keys so.
    bool on() const { return m_on; }

private:
    bool m_on = false;
    bool m_wasOn = false;
};
