// Builds the page into exactly two files, dist/app.js and dist/app.css, which
// the launcher embeds. The shell evaluates the script as a string, so it is a
// classic script (IIFE) that loads nothing at run time: the logo and the icon
// font are inlined as data URLs.
import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import { createVuePlugin } from 'vite-plugin-vue2'

export default defineConfig({
  plugins: [createVuePlugin()],
  resolve: {
    // Vuetify's default preset imports its whole global style sheet; the
    // page's own cut of it (src/styles/vuetify.scss) stands in for it.
    alias: [
      {
        find: /^.*\/src\/styles\/main\.sass$/,
        replacement: fileURLToPath(new URL('src/styles/vuetify.scss', import.meta.url)),
      },
    ],
  },
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  logLevel: 'warn',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    cssCodeSplit: false,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    reportCompressedSize: false,
    lib: {
      entry: 'src/main.js',
      name: 'zentivarolloPage',
      formats: ['iife'],
      fileName: () => 'app.js',
    },
    rollupOptions: {
      output: { assetFileNames: 'app.css', inlineDynamicImports: true },
    },
  },
})
