/*
 * A folder's names as a list of its own: no name is copied once kept, so a
 * folder of many thousand files costs one allocation a name.
 */
#include "folder_names.h"

#include <string.h>

#include <new>

int C_FOLDER_NAMES::ReadFrom(DIR* p_dir, struct dirent* p_entry) {
    struct dirent* l_entry = p_entry != nullptr ? p_entry : readdir(p_dir);
    for (; l_entry != nullptr; l_entry = readdir(p_dir)) {
        if (strcmp(l_entry->d_name, ".") == 0 || strcmp(l_entry->d_name, "..") == 0) continue;
        t_name* l_name = new (std::nothrow) t_name;
        if (l_name == nullptr) return -1;
        l_name->name = l_entry->d_name;
        l_name->next = nullptr;
        *m_last = l_name;
        m_last = &l_name->next;
    }
    return 0;
}

bool C_FOLDER_NAMES::TakeFirst(CMMString& p_name) {
    t_name* l_first = m_first;
    if (l_first == nullptr) return false;
    p_name = l_first->name;
    m_first = l_first->next;
    if (m_first == nullptr) m_last = &m_first;
    delete l_first;
    return true;
}

void C_FOLDER_NAMES::Clear() {
    while (m_first != nullptr) {
        t_name* l_next = m_first->next;
        delete m_first;
        m_first = l_next;
    }
    m_last = &m_first;
}
