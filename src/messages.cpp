#include "messages.h"

// Code page 775: 0x84 is a-umlaut, 0x81 u-umlaut, 0xE4 o-tilde. A test converts each
// code-page-775 text with iconv and holds it to its UTF-8 twin.
const Message MESSAGES[OUTCOME_COUNT] = {
    {400, 0, "Viga vihjefaili avamisel", "Viga vihjefaili avamisel", "could not open the hint file"},
    {400, 0, "Viga vihjefaili lugemisel", "Viga vihjefaili lugemisel", "could not read the hint file"},
    {400, 0, "Viga vihjefaili sulgemisel", "Viga vihjefaili sulgemisel", "could not close the hint file"},
    {400, 0, "Viga v\x84ljundfaili avamisel", "Viga v\xC3\xA4ljundfaili avamisel", "could not open the output file"},
    {400, 0, "Viga v\x84ljundfaili lugemisel", "Viga v\xC3\xA4ljundfaili lugemisel", "could not read the output file"},
    {200, 0, "Viga t\x84isarvu lugemisel", "Viga t\xC3\xA4isarvu lugemisel", "no integer"},
    {200, 0, "Liigsed s\x81mbolid faili l\xE4pus", "Liigsed s\xC3\xBCmbolid faili l\xC3\xB5pus", "surplus text"},
    {400, 0, "Viga v\x84ljundfaili sulgemisel", "Viga v\xC3\xA4ljundfaili sulgemisel", "could not close the output file"},
    {200, 0, "Vale vastus", "Vale vastus", "wrong answer"},
    {200, 100, "OK", "OK", "accepted"},
};
