#pragma once

namespace dorvu {

// Why a recording path was refused. A client anywhere on the network names
// the file a recorder writes, so recordings are kept inside the server's
// working directory and only ever replace regular files.
enum class RecordingRefusal {
    None,
    Absolute,      // the path starts at the root
    LeadsOut,      // ".." climbs above the working directory
    SymbolicLink,  // a component is a symbolic link, which may lead anywhere
    NotRegular,    // the entry there is a directory, a FIFO, a device...
    InUse,         // this server has the file open: output, input, sample, recording
    HardLinks,     // the file has another name, which may be anywhere
};

struct RecordingOpen {
    int fd = -1;  // open for reading and writing, emptied; -1 when refused or failed
    RecordingRefusal refusal = RecordingRefusal::None;
    int error = 0;  // errno of the failed system call when not refused
};

// Opens `path` for writing relative to the working directory, one component
// at a time without following symbolic links, so that nothing can swap a
// link in between the checks and the open. The file is created (mode 0644
// less the umask) or, when a regular file is already there, emptied.
RecordingOpen openRecordingFile(const char* path);

// The reason of a refusal as the console line gives it.
const char* refusalText(RecordingRefusal refusal);

} // namespace dorvu
