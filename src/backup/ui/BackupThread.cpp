/*
 * Runs one backup to its end; only args is freed, not what it points to.
 */
#include "backup/ui/BackupThread.h"

int BackupThreadProc(BackupThreadArgs* args)
{
    args->engine->Run(*args->abort, *args->request, *args->result, *args->groups);
    delete args;
    return 0;
}
