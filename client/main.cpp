/*
 * Runs the client with the default services, except for its own session library opener, and ends
 * through end_program().
 */
#include "client/SessionLibrary.h"
#include "client/Startup.h"
#include "client/program_end.h"

int main(int argc, char** argv)
{
    ClientServices services = default_client_services();
    services.open_session_library = [](SessionLibraryProblem& problem) {
        return open_session_library(kSessionLibraryFile, problem);
    };
    end_program(run_client(argc, argv, services));
}
