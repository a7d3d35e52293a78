// Vuetify with only the components the page uses, so that the bundle carries
// neither the other components nor their styles.
import Vue from 'vue'
import Vuetify from 'vuetify/lib/framework'
import { VApp } from 'vuetify/lib/components/VApp'
import { VCard } from 'vuetify/lib/components/VCard'
import { VChip } from 'vuetify/lib/components/VChip'
import { VContent } from 'vuetify/lib/components/VContent'
import { VFooter } from 'vuetify/lib/components/VFooter'
import { VContainer, VFlex, VLayout } from 'vuetify/lib/components/VGrid'
import { VImg } from 'vuetify/lib/components/VImg'

Vue.use(Vuetify, {
  components: { VApp, VCard, VChip, VContent, VContainer, VFlex, VFooter, VImg, VLayout },
})

export default new Vuetify({
  theme: { dark: true },
  icons: { iconfont: 'mdi' },
})
