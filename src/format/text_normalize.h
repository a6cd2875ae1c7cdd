// Placeholder: filled in with the money and text helpers.
#pragma once
