// @ts-check
// Checked with strictNullChecks on: zel.d.ts declares zel as possibly absent, so a page that
// calls it without looking first is told so, and one that looks compiles.

// @ts-expect-error zel is absent on untrusted hosts, in frames and in ordinary browsers
zel.newview('sub.html');
// @ts-expect-error the same for a result
var unchecked = zel.mi('text');

if (typeof zel !== 'undefined')
    zel.newview('sub.html');
var signature = zel ? zel.mi('text') : '';
