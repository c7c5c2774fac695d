#pragma once

#include "backup/CBackupEngine.h"

#include <atomic>
#include <cstdint>

// What the backup worker thread gets; the worker deletes it when done.
struct BackupThreadArgs {
    CBackupEngine* engine;
    std::atomic<int32_t>* abort;
    const BackupRequest* request;
    BackupResult* result;
    const SongGroupList* groups;
};

// The backup worker: runs the engine, deletes args, gives 0.
int BackupThreadProc(BackupThreadArgs* args);
