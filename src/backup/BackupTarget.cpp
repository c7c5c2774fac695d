/*
 * Opens the destination folder first and its catalogue through that folder's descriptor, so a
 * folder that fails to open leaves the catalogue alone.
 */
#include "backup/BackupTarget.h"

void BackupTarget::Open(IFileLayer& files, const std::string& path)
{
    opened = files.OpenDestination(path, folder);
    if (opened.Ok())
        catalogue.Open(folder.Fd(), path, files.RecordsCopies() ? CopyCatalogue::Access::ReadWrite
                                                   : CopyCatalogue::Access::ReadOnly);
}

void BackupTarget::Close()
{
    catalogue.Close();
    folder = DestFolder();
}
