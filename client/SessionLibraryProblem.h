#pragma once

#include <string>

// Why the session library cannot be used, in parts: the log and the terminal
// say it in one English line, the window in the user's language.
struct SessionLibraryProblem
{
    enum class Kind
    {
        NotFound,    // the loader found no such file
        NotLoadable, // the loader refused the file
        LacksCalls   // loaded, but calls the client makes are missing
    };
    Kind kind = Kind::NotFound;
    std::string library;  // the file as named, or where the loader found it
    std::string detail;   // the loader's own words, or the missing calls

    // One line for the log and the terminal, in English.
    std::string line() const;
};
