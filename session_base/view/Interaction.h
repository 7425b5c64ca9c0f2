#pragma once

#include <string>

// Every dialog, page or scripted stand-in that a controller shows and then
// waits on. The controller's run loop polls isFinished() and reads the result.
class Interaction
{
public:
    enum EResultType
    {
        RESULT_NONE = 0,
        RESULT_CANCEL = 1,
        RESULT_NEXT = 2,
        RESULT_SAVE = 3,
        RESULT_BACK = 4,
        RESULT_NEW_CONNECTION = 5,
        RESULT_QUIT = 6
    };

    virtual ~Interaction() {}

    virtual void show_interaction() = 0;
    virtual void hide_interaction() = 0;
    virtual EResultType result_interaction() const = 0;
    virtual void set_result_interaction(EResultType) {}
    virtual bool isFinished() const = 0;
    virtual void setFinished(bool finished) = 0;
    // The application is closing: store RESULT_QUIT and finish.
    virtual void setQuit() {}

    // Translates text in the "QWidget" context through the installed
    // translators; an untranslated text comes back unchanged. UTF-8 in and out.
    static std::string translate(const char* text);
};
