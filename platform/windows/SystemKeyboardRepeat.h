// The system's keyboard delay and speed while a session changes them: the
// user's own values are kept from the first change until they are put back.
// Changes last for the logon session only; the user's profile keeps its
// values.
#pragma once

class SystemKeyboardRepeat {
public:
    // Keeps the system's current delay and speed, each only if none is kept
    // yet, then sets the delay index (brought into 0 to 3) and the speed.
    void apply(int speed, int delay_index);
    // Puts back what is kept, if anything, and forgets it.
    void restore();

private:
    int m_savedSpeed = -1;
    int m_savedDelay = -1;
};
