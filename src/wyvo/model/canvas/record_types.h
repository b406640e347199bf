// The record types of the version-3 states, declared only: for code that
// names them without needing their fields (the engine's and validation's
// tables of what each type does).
#pragma once

namespace wyvo::model {

class Choice;
class ChoiceBranch;
class Fail;
class Integration;
class MapProcessor;
class MapReduce;
class Parallel;
class ParallelBranch;
class Pass;
class Segment;
class StateMachine;
class Succeed;
class Wait;
class Workflow;

}  // namespace wyvo::model
