// Prints the two seed-generated colour schemes (tonal spot, light and dark) as C++ initialisers for
// app/ui/theme.cpp. Run once when the seed changes:
//   npm install @material/material-color-utilities@0.3.0 && node scripts/seed_schemes.mjs
import {Hct, MaterialDynamicColors, SchemeTonalSpot} from '@material/material-color-utilities';

const seed = 0xFF2563EB;
const roles = [
  'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer',
  'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
  'error', 'onError', 'errorContainer', 'onErrorContainer',
  'surface', 'onSurface',
  'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer', 'surfaceContainerHigh',
  'surfaceContainerHighest', 'onSurfaceVariant', 'outline', 'outlineVariant',
];

const hex = (argb) => '0x' + (argb >>> 0).toString(16).toUpperCase().padStart(8, '0');

for (const isDark of [false, true]) {
  const scheme = new SchemeTonalSpot(Hct.fromInt(seed), isDark, 0.0);
  const values = roles.map((role) => hex(MaterialDynamicColors[role].getArgb(scheme)));
  console.log(`// ${isDark ? 'dark' : 'light'}: ${roles.join(', ')}`);
  console.log(`{${values.join(', ')}},`);
}
