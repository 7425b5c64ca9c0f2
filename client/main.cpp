#include "client/Startup.h"
#include "client/program_end.h"

int main(int argc, char** argv)
{
    end_program(run_client(argc, argv, default_client_services()));
}
