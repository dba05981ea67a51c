#pragma once
// The System Agent's programming interface: the ten entry points of its library, by name and
// signature, as the program resolves them and as our own agent library exports them.
#include <cstdint>

namespace vb {

// Results: 0 is success, negative values are failures.
using SageDetectFn = int (*)();
using SageInitializeFn = int (*)();
using SageEndFn = int (*)();
// record: one task record; taskId: set to 0 by the caller, the agent may store the task's id.
using SageAddTaskFn = int (*)(const unsigned char* record, std::uint32_t* taskId);
// records: receives the address of the agent's array of task records (the agent owns it until
// the next call or System_Agent_End); recordSize: receives the size of one record.
using SageGetTaskListFn = std::uint32_t (*)(const unsigned char** records, std::uint32_t* recordSize);
// Change, remove, lock and unlock name their task by the friendly name of the record.
using SageChangeTaskFn = int (*)(const unsigned char* record);
using SageRemoveTaskFn = int (*)(const unsigned char* record);
using SageEnableFn = int (*)(int enable);
using SageLockTaskFn = int (*)(const unsigned char* record);
using SageUnlockTaskFn = int (*)(const unsigned char* record);

// The entry points in the order in which the program resolves them.
inline constexpr const char* kSageEntryPoints[10] = {
    "System_Agent_Detect",     "System_Agent_Initialize", "System_Agent_End",
    "System_Agent_Add_Task",   "System_Agent_Get_Task_List", "System_Agent_Change_Task",
    "System_Agent_Remove_Task", "System_Agent_Enable",    "System_Agent_Lock_Task",
    "System_Agent_Unlock_Task",
};

}  // namespace vb
