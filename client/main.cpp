#include "client/Startup.h"

int main(int argc, char** argv)
{
    return run_client(argc, argv, default_client_services());
}
