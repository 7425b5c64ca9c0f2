#pragma once

#include <QCursor>

class CursorShapeData;

// The host's cursor as the session windows show it: the last good shape, or
// a blank cursor while the host hides its own.
class CursorState
{
public:
    CursorState();

    // False (and the previous shape kept) for a shape that cannot be shown.
    bool setCursorShape(const CursorShapeData& shape);
    void setCursorVisibility(bool visible);
    QCursor cursor() const;

    // Converts a shape; false for a bad one. Safe on any thread.
    static bool convertShape(const CursorShapeData& shape, QCursor& out);

private:
    bool m_visible = true;
    QCursor m_shapeCursor;
    QCursor m_hiddenCursor;
};
