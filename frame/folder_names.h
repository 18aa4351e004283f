/*
 * The names of one folder ("." and ".." left out), in the folder's own
 * order, read whole before anything in it changes: deleting or descending
 * while the folder is still being read could skip entries, and reading it
 * whole lets it be closed at once, so that one folder is open at a time
 * however deep a tree is walked.
 */
#ifndef FRAME_FOLDER_NAMES_H
#define FRAME_FOLDER_NAMES_H

#include <platform/fileio.h>

#include <host/CMMString.h>

class C_FOLDER_NAMES {
  public:
    C_FOLDER_NAMES() : m_first(nullptr), m_last(&m_first) {}
    ~C_FOLDER_NAMES() { Clear(); }
    C_FOLDER_NAMES(const C_FOLDER_NAMES&) = delete;
    C_FOLDER_NAMES& operator=(const C_FOLDER_NAMES&) = delete;

    /* Appends the names still to be read from p_dir, p_entry first when not null (an
       entry the caller has read already). 0, or -1 when a name could not be kept: the
       names kept until then stay. p_dir is left open. */
    int ReadFrom(DIR* p_dir, struct dirent* p_entry);
    bool IsEmpty() const { return m_first == nullptr; }
    /* Takes the first name off the list; false when none is left. */
    bool TakeFirst(CMMString& p_name);
    void Clear();

  private:
    struct t_name {
        CMMString name;
        t_name* next;
    };
    t_name* m_first;
    t_name** m_last;
};

#endif /* FRAME_FOLDER_NAMES_H */
