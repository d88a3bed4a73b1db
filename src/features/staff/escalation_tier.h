#pragma once

// Which PIN prompt a gate asks for: manager opens the manager prompt, owner the owner prompt.
enum class EscalationTier
{
    manager,
    owner
};
