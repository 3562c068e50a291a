#pragma once

#include "menustates/configmenustate.h"
#include "menustates/densevoxelactionmenustate.h"
#include "menustates/istate.h"
#include "menustates/projectviewermenustate.h"

// The menus that sit on the machine's stack above the base state. Each
// answers its type; their panels and actions come with the menus they are.

// The main menu (projects, presentations).
class ORV_API MainMenuState : public IState
{
public:
    explicit MainMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return MAIN_MENU; }
};

// The channel colour menu.
class ORV_API ColorSwitchMenuState : public IState
{
public:
    explicit ColorSwitchMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return COLOR_SWITCH; }
};

// The transfer function menu.
class ORV_API TransferFunctionMenuState : public IState
{
public:
    explicit TransferFunctionMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return TRANSFER_FUNCTION; }
};

// Help and tutorials.
class ORV_API HelpMenuState : public IState
{
public:
    explicit HelpMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return HELP; }
};

// The tool selection menu.
class ORV_API ToolSelectionMenuState : public IState
{
public:
    explicit ToolSelectionMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return TOOL_SELECTION; }
};

// A learning module's multiple-choice question.
class ORV_API MultipleChoiceMenuState : public IState
{
public:
    explicit MultipleChoiceMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return MULTIPLE_CHOICE; }
};

// A learning module's survey.
class ORV_API SurveyMenuState : public IState
{
public:
    explicit SurveyMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
    MenuID GetType() const override { return SURVEY; }
};

// The mesh review menu; it answers the idle type.
class ORV_API MeshReviewMenuState : public IState
{
public:
    explicit MeshReviewMenuState(MenuStateMachine* machine) : IState(machine) {}
    void OnEnter() override
    {
        // pending: menustates
    }
    bool IsProjectDependent() const override { return true; }
};
