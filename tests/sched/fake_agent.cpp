// A stand-in System Agent library for the binding's tests. It logs every call to $FAKE_SAGE_LOG
// and answers as the variables say: FAKE_SAGE_DETECT, FAKE_SAGE_INIT, FAKE_SAGE_ADD and
// FAKE_SAGE_END (numbers), FAKE_SAGE_TASKS (friendly names separated by '|'). Add_Task writes
// the record it was given to $FAKE_SAGE_RECORD. Built once more without one entry point
// (FAKE_SAGE_OMIT) as the broken library.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sched/task_record.h"

namespace {

void Log(const std::string& line) {
  if (const char* path = std::getenv("FAKE_SAGE_LOG")) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
}

int Answer(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value ? std::atoi(value) : fallback;
}

std::vector<unsigned char> g_records;

}  // namespace

extern "C" {

int System_Agent_Detect() {
  Log("Detect");
  return Answer("FAKE_SAGE_DETECT", 1);
}

int System_Agent_Initialize() {
  Log("Initialize");
  return Answer("FAKE_SAGE_INIT", 0);
}

int System_Agent_End() {
  Log("End");
  return Answer("FAKE_SAGE_END", 0);
}

int System_Agent_Add_Task(const unsigned char* record, std::uint32_t* taskId) {
  Log("Add_Task " + std::to_string(*taskId));
  if (const char* path = std::getenv("FAKE_SAGE_RECORD")) {
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(record, 1, vb::kTaskRecordSize, f);
      std::fclose(f);
    }
  }
  *taskId = 77;
  return Answer("FAKE_SAGE_ADD", 0);
}

std::uint32_t System_Agent_Get_Task_List(const unsigned char** records, std::uint32_t* recordSize) {
  Log("Get_Task_List");
  g_records.clear();
  std::string names = std::getenv("FAKE_SAGE_TASKS") ? std::getenv("FAKE_SAGE_TASKS") : "";
  std::uint32_t count = 0;
  for (std::size_t start = 0; !names.empty() && start <= names.size(); ++count) {
    std::size_t end = names.find('|', start);
    if (end == std::string::npos) end = names.size();
    vb::TaskRecord r = vb::BuildTaskRecord("Other.exe", names.substr(start, end - start));
    g_records.insert(g_records.end(), r.begin(), r.end());
    start = end + 1;
  }
  *records = g_records.data();
  *recordSize = 12345;  // the program must not read it
  return count;
}

int System_Agent_Change_Task(const unsigned char*) { return Log("Change_Task"), 0; }
int System_Agent_Remove_Task(const unsigned char*) { return Log("Remove_Task"), 0; }
#ifndef FAKE_SAGE_OMIT
int System_Agent_Enable(int) { return Log("Enable"), 0; }
#endif
int System_Agent_Lock_Task(const unsigned char*) { return Log("Lock_Task"), 0; }
int System_Agent_Unlock_Task(const unsigned char*) { return Log("Unlock_Task"), 0; }

}  // extern "C"
